#pragma once

// What the meeting prompt asks of the recorder: whether it is free, to start recording into the open page, and
// to say what keeps it busy. The recording controller is the one the application has; tests give their own.
// Thread: main thread only. Failure: none thrown; the recorder tells the user itself why it can't start.
class MeetingRecorder {
public:
    enum class Phase { idle, starting, recording, finishing };

    virtual ~MeetingRecorder() = default;

    virtual Phase phase() const = 0;
    // Starts recording into the open page, with the recorder's own consent and messages.
    virtual void requestStart() = 0;
    // Says in the status line what the recorder is busy with (or starts it when it is idle).
    virtual void explainBusy() = 0;
};
