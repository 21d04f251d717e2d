#pragma once
// While one of these lives, Windows' timer runs at 1 ms: with its default
// 15.6 ms tick every short sleep lasts a whole tick, so paced work (the
// firmware chunk pause) runs at a fraction of its speed. Nothing elsewhere.
// (windows.h stays in the .cpp, away from the files that use this.)
class FineTimer {
public:
    FineTimer();
    ~FineTimer();
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
    bool m_granted = false;
};
