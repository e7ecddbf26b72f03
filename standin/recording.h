// The stand-in simulator's --record and --replay: what it publishes goes to
// a recorded telemetry file, or a recorded file is published again.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "publisher.h"
#include "telem_file_writer.h"

namespace standin {

class Recorder {
public:
    // Starts a file with the publisher's current layout (laid out already)
    // and its session text as it is now; `tickRate` in samples per second.
    bool open(const char* path, Publisher& pub, int tickRate);
    // One sample of the layout's length, as published.
    bool record(const char* sample) { return m_writer.writeSample(sample); }
    // Flushes and closes; false when any write failed.
    bool close() { return m_writer.close(); }
    long long samples() const { return m_writer.samplesWritten(); }

private:
    telem_file::FileWriter m_writer;
};

class Replay {
public:
    Replay() = default;
    ~Replay() { close(); }
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // False, with a reason in *error, for a file that cannot be replayed.
    bool open(const char* path, std::string* error);
    void close();
    int tickRate() const { return telem_file::tickRateOf(m_layout.header); }
    long long sampleCount() const { return m_sampleCount; }

    // Lays the publisher out with the file's variables and session text.
    bool layout(Publisher& pub, int bufCount);
    // Fills `sample` (the publisher's sample length) with the next recorded
    // sample, from the first again after the last. False on a read error.
    bool next(char* sample);

private:
    // One variable's bytes, from where the file has them to where the
    // publisher put them.
    struct Copy {
        int from;
        int to;
        int bytes;
    };

    FILE* m_file = nullptr;
    telem_file::FileLayout m_layout;
    long m_firstSample = 0;
    long long m_sampleCount = 0;
    std::vector<char> m_buf;
    std::vector<Copy> m_copies;
};

}  // namespace standin
