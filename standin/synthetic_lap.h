// A deterministic car lapping a made-up circuit, and the session it drives
// in: every value is a function of the time since the start, so a run can
// be reproduced and sampled at any rate.
#pragma once

#include <string>
#include <vector>

#include "publisher.h"

namespace standin {

constexpr int kCarSlots = 64;     // entries of the per-car arrays
constexpr int kCarsOnTrack = 20;  // slots in use; the others hold -1
constexpr int kSessionCount = 3;  // practice, qualifying, race, then again

// Everything the stand-in publishes about one moment.
struct CarState {
    float throttle = 0;            // 0..1
    float brake = 0;               // 0..1
    float steeringWheelAngle = 0;  // radians, positive to the left
    float speed = 0;               // m/s
    float velocityX = 0;           // m/s, car frame, forward
    float velocityY = 0;           // m/s, car frame, to the left
    float shockDefl[4] = {};       // metres: LF, RF, LR, RR
    float windDir = 0;             // radians, 0..2pi
    float windVel = 0;             // m/s
    float airTemp = 0;             // degrees C
    float trackTemp = 0;           // degrees C
    float relativeHumidity = 0;    // 0..1
    float fuelLevel = 0;           // litres
    double sessionTime = 0;        // seconds since the current session started
    double sessionTimeRemain = 0;
    double sessionTimeTotal = 0;
    int gear = 0;
    int lap = 0;                   // 1 on the first lap
    int sessionNum = 0;
    bool onPitRoad = false;
    float carIdxLapDistPct[kCarSlots] = {};  // 0..1, -1 for an empty slot
};

class SyntheticLap {
public:
    // Each session lasts `sessionPeriod` seconds (at least 1) before the
    // next one starts; after the last the first comes again.
    explicit SyntheticLap(double sessionPeriod = 60.0);

    double lapTime() const { return m_lapTime; }
    double lapLength() const { return m_lapLength; }
    double sessionPeriod() const { return m_sessionPeriod; }

    // The state `t` seconds after the start (t < 0 counts as 0).
    CarState stateAt(double t) const;
    int sessionNumAt(double t) const;

    // The session-information text with `currentSessionNum` as current.
    std::string sessionInfo(int currentSessionNum) const;

    // The published variables, in sample order.
    static std::vector<VarSpec> variables();

    // Stores the state into `sample` (pub.sampleLength() bytes) at the
    // offsets and in the types of pub's layout; variables the layout lacks
    // are skipped, other bytes are left as they are.
    static void writeSample(const Publisher& pub, const CarState& state, char* sample);

private:
    enum class Kind { Straight, Brake, Corner, Chicane };
    struct Segment {
        Kind kind;
        double duration;  // seconds
        double steer;     // peak steering wheel angle, radians
        double vIn;       // speed at the start, m/s
        double vOut;      // speed at the end, m/s
        double start;     // seconds into the lap
    };

    struct Motion {
        double speed, accel, throttle, brake, steer;
        bool pitRoad;
    };
    // The driver's inputs and the car's speed `tl` seconds into lap `lap`.
    Motion motion(long long lap, double tl) const;

    std::vector<Segment> m_segments;
    double m_lapTime = 0;
    double m_lapLength = 0;
    double m_sessionPeriod = 60.0;
};

}  // namespace standin
