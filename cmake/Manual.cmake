# The manual page of ruvo is made at build time by help2man from the tool's own usage
# text (packaging/help2man.awk arranges it, packaging/ruvo.h2m adds what the text lacks),
# so the two cannot drift apart. A cross build cannot run the tool, and makes none.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    # help2man runs this stand-in for ruvo, which arranges the usage text on its way.
    file(GENERATE OUTPUT ${man_dir}/ruvo
      CONTENT "#!/bin/sh\nif [ \"$1\" = --help ]; then\n  '$<TARGET_FILE:ruvo>' --help | awk -f '${PROJECT_SOURCE_DIR}/packaging/help2man.awk'\nelse\n  exec '$<TARGET_FILE:ruvo>' \"$@\"\nfi\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(OUTPUT ${man_dir}/ruvo.1
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1767225600
              ${HELP2MAN} --no-info --name "compress, decompress, find and replace packed blocks"
              --include ${PROJECT_SOURCE_DIR}/packaging/ruvo.h2m --output ${man_dir}/ruvo.1
              ${man_dir}/ruvo
      COMMAND sed -i -f ${PROJECT_SOURCE_DIR}/packaging/man-nobreak.sed ${man_dir}/ruvo.1
      DEPENDS ruvo ${PROJECT_SOURCE_DIR}/packaging/man-nobreak.sed ${PROJECT_SOURCE_DIR}/packaging/ruvo.h2m
              ${PROJECT_SOURCE_DIR}/packaging/help2man.awk
      COMMENT "Making the manual page ruvo(1) from the usage text")
    add_custom_target(ruvo_man ALL DEPENDS ${man_dir}/ruvo.1)
  else()
    message(WARNING "help2man not found: the manual page ruvo(1) is not made (sh scripts/deps.sh installs it)")
  endif()
endif()
