#pragma once

#include <functional>
#include <thread>

// Qt's X11 support ends the program with exit(1) the moment its connection to the display breaks (the X server
// ended or crashed, the link to a remote display dropped): no close event, no return from the event loop. While
// one of these lives, `onLoss` runs from an exit handler instead, on the thread that made it (the UI thread,
// where Qt calls exit), with every window still there, so what a close keeps can be kept. It runs only when the
// display connection has in fact broken; where the display is not X11 nothing is armed. One at a time.
class TDisplayLoss {
public:
    explicit TDisplayLoss(std::function<void()> onLoss);
    TDisplayLoss(const TDisplayLoss&) = delete;
    TDisplayLoss& operator=(const TDisplayLoss&) = delete;
    ~TDisplayLoss();

    // After a close has kept everything, there is nothing left to do at exit.
    void Disarm();

private:
    static void atExit();
    // Whether the program's display connection is one that can break under it, and whether it has: one
    // implementation per platform.
    static bool displayCanBreak();
    static bool displayBroken();

    std::function<void()> fOnLoss;
    std::thread::id fThread;
};
