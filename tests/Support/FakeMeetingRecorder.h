#pragma once

#include "AI/Meetings/MeetingRecorder.h"

// A recorder that only counts what the meeting offer asks of it, in the phase the test sets.
// Thread: main thread only. Failure: none.
struct FakeMeetingRecorder : MeetingRecorder {
    Phase now = Phase::idle;
    int starts = 0;
    int explained = 0;
    Phase phase() const override { return now; }
    void requestStart() override { ++starts; }
    void explainBusy() override { ++explained; }
};
