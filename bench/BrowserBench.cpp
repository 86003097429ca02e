// How the block browser's window behaves while it scans a large image: the time until the
// first rows show, the longest the window's event loop went without turning (the worst
// delay of input and repaints), how often the map was painted during the scan, and the
// scan's whole time. Runs the real window under QT_QPA_PLATFORM=offscreen.
// Usage: ruvo_browser_bench [MiB]   (default 32)
#include "BlocksForm.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

} // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  // Random bytes with a block of text every MiB, the first near the start.
  TByteArray image(mib << 20);
  std::mt19937 rng(1);
  for (auto& b : image)
    b = static_cast<std::uint8_t>(rng());
  std::string text;
  const char* words[] = {"door ", "key ", "hero ", "castle\n"};
  while (text.size() < 6000)
    text += words[rng() % 4];
  const TByteArray plain(text.begin(), text.end());
  const TByteArray block = CompressExactBlock(plain);
  for (std::size_t at = 0x1000; at + block.size() < image.size(); at += 1u << 20)
    std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  const std::string path = "/tmp/ruvo-browser-bench.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  Application->Initialize();
  Application->Title = "RUVO Blocks";
  Application->CreateForm(BlocksForm);
  BlocksForm->Show();
  QApplication::processEvents();
  TPaintCounter counter;
  QtWidget(BlocksForm->Map)->installEventFilter(&counter);

  QElapsedTimer clock, turn;
  qint64 firstRow = -1, longestTurn = 0;
  QTimer beat; // the event loop's pulse: the gap between two beats is its longest stall
  QObject::connect(&beat, &QTimer::timeout, [&]() {
    longestTurn = std::max(longestTurn, turn.restart());
    if (firstRow < 0 && BlocksForm->List->RowCount() > 0) firstRow = clock.elapsed();
  });
  clock.start();
  BlocksForm->OpenImage(path);
  turn.start();
  beat.start(5);
  QEventLoop loop; // waits as the program's message loop does, without spinning
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&]() {
    if (!BlocksForm->Model.Scanning()) loop.quit();
  });
  done.start(20);
  loop.exec();
  const qint64 whole = clock.elapsed();
  std::printf("image %zu MiB, %zu blocks found\n", mib, BlocksForm->Model.RowCount());
  std::printf("first rows shown after %lld ms; scan done after %lld ms\n",
              static_cast<long long>(firstRow), static_cast<long long>(whole));
  std::printf("longest stall of the event loop %lld ms; map painted %d times during the scan\n",
              static_cast<long long>(longestTurn), counter.Paints);
  Application->Terminate();
  std::remove(path.c_str());
  return 0;
}
