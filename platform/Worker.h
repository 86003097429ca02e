// Long work off the window's thread, with the window kept alive meanwhile.
//
// RunOnWorker(work) runs work on a thread of its own and waits for it in a local event
// loop on the calling (window) thread: windows repaint and timers fire, while every user
// input (keys, mouse buttons, wheel, touch, a request to close a window) is dropped, so
// nothing the user does can start anything else before the work ends. The busy cursor
// shows for the length of the work. When the work ends, RunOnWorker returns on the
// calling thread, so the caller goes on in order as if the work had run in place; an
// exception that the work raised is raised again there, after the cursor and the input
// are back.
//
// The work must leave widgets alone, and the caller must leave whatever the work uses
// alone until RunOnWorker returns; the blocked input sees to the latter for handlers of
// user actions. Before the window system is up there is no event loop to keep alive, and the work
// runs in place.
#pragma once

#include <functional>

void RunOnWorker(const std::function<void()>& work);
