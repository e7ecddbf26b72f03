/*
 * Generates a repeating synthetic lap of car telemetry and writes it into publisher samples. The
 * constructor turns the kCircuit plan into timed segments, chaining each segment's entry speed to
 * the previous one's exit speed so the lap closes on itself, and integrates speed to get the lap
 * length. motion gives speed, pedals and steering at a moment within one lap. stateAt builds a
 * full CarState for any time since the start, and sessionInfo renders the session text.
 * writeSample stores a state through the kVars table at the offsets the publisher reports.
 */
#include "synthetic_lap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace standin {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTopSpeed = 85.0;     // m/s the straights tend to
constexpr double kAccelTime = 9.0;     // s, time constant towards top speed
constexpr double kPitSpeed = 22.0;     // m/s, pit lane limit
constexpr double kPitSlowing = 0.15;   // share of the pit straight spent slowing down
constexpr double kFullFuel = 60.0;     // litres
constexpr double kFuelPerLap = 2.6;    // litres
constexpr int kStintLaps = 20;         // laps between pit stops
constexpr double kSteerToLateral = 1.0 / 39.2;  // steering ratio 14 x wheelbase 2.8 m

// Indexed by session number, which cycles through these in order.
const char* const kSessionTypes[kSessionCount] = {"Practice", "Qualify", "Race"};

double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

struct SegmentPlan {
    // Straight segments ignore `value`.
    int kind;      // 0 straight, 1 brake, 2 corner, 3 chicane
    double duration;
    double value;  // brake: speed at the end; corner/chicane: peak steering
};

// One lap of the stand-in ring: seven corners, starting on the main straight.
const SegmentPlan kCircuit[] = {
    {0, 12.0, 0},   {1, 2.5, 22},  {2, 5.0, 0.9},  {0, 7.0, 0},  {1, 1.5, 38},  {2, 4.0, -0.35},
    {0, 9.0, 0},    {1, 2.0, 28},  {2, 4.5, -0.6}, {0, 5.0, 0},  {1, 1.2, 34},  {3, 3.0, 0.5},
    {0, 8.0, 0},    {1, 2.2, 20},  {2, 6.0, 1.3},  {0, 6.0, 0},  {1, 1.0, 40},  {2, 5.0, 0.3},
};

}  // namespace

// A non-finite period falls back to 60 s, and anything below 1 s is raised to 1 s.
SyntheticLap::SyntheticLap(double sessionPeriod)
    : m_sessionPeriod(std::isfinite(sessionPeriod) ? std::max(1.0, sessionPeriod) : 60.0) {
    // The lap closes on itself: the main straight starts at the speed the
    // last corner ends with.
    double cornerSpeed = kCircuit[std::size(kCircuit) - 2].value;
    double v = cornerSpeed;
    double start = 0;
    for (const SegmentPlan& p : kCircuit) {
        Segment s{};
        s.duration = p.duration;
        s.start = start;
        s.vIn = v;
        switch (p.kind) {
        case 0:
            s.kind = Kind::Straight;
            // The exit speed approaches top speed exponentially, with time constant kAccelTime.
            s.vOut = kTopSpeed - (kTopSpeed - v) * std::exp(-p.duration / kAccelTime);
            break;
        case 1:
            s.kind = Kind::Brake;
            s.vOut = p.value;
            break;
        default:
            s.kind = p.kind == 2 ? Kind::Corner : Kind::Chicane;
            s.steer = p.value;
            // A corner leaves at its entry speed. motion adds the dip in between.
            s.vOut = v;
            break;
        }
        v = s.vOut;
        start += p.duration;
        m_segments.push_back(s);
    }
    // The plan's durations add up to 84.9 s.
    m_lapTime = start;
    const double dt = 0.01;
    // Integrates with 10 ms steps using lap 1, which is not a pit lap, so the track length leaves
    // out the slowdown in the pit lane.
    for (double t = 0; t < m_lapTime; t += dt)
        m_lapLength += motion(1, t).speed * dt;
}

SyntheticLap::Motion SyntheticLap::motion(long long lap, double tl) const {
    size_t i = 0;
    // A linear scan for the segment containing `tl`. A time past the end stays in the last
    // segment, with u clamped to 1.
    while (i + 1 < m_segments.size() && tl >= m_segments[i + 1].start)
        ++i;
    const Segment& s = m_segments[i];
    const double ts = tl - s.start;
    const double u = clamp(ts / s.duration, 0.0, 1.0);
    // Each stint starts with a run down the pit lane.
    const bool pitLap = lap % kStintLaps == 0;

    Motion m{};
    switch (s.kind) {
    case Kind::Straight:
        if (pitLap && i == 0) {
            m.pitRoad = true;
            // Slows over the first 15% of the 12 s straight, that is 1.8 s. At u = 0.075, slow is
            // 0.5 and the speed is 22 + (40 − 22) × 0.5 = 31 m/s.
            const double slow = std::max(0.0, 1.0 - u / kPitSlowing);
            m.speed = kPitSpeed + (s.vIn - kPitSpeed) * slow;
            m.accel = slow > 0 ? -(s.vIn - kPitSpeed) / (kPitSlowing * s.duration) : 0.0;
            m.throttle = slow > 0 ? 0.0 : 0.3;
            m.brake = slow > 0 ? 0.35 : 0.0;
        } else {
            m.speed = kTopSpeed - (kTopSpeed - s.vIn) * std::exp(-ts / kAccelTime);
            m.accel = (kTopSpeed - m.speed) / kAccelTime;
            m.throttle = 1.0;
        }
        m.steer = 0.02 * std::sin(2 * kPi * tl / 1.9);
        break;
    case Kind::Brake: {
        // On a pit lap the first brake starts from pit speed. Its target is also 22 m/s, so the
        // speed holds.
        const double vIn = (pitLap && i == 1) ? kPitSpeed : s.vIn;
        m.speed = vIn + (s.vOut - vIn) * u;
        m.accel = (s.vOut - vIn) / s.duration;
        // The pedal peak follows the deceleration. The first brake on a normal lap goes from about
        // 73.1 to 22 m/s in 2.5 s, about −20.4 m/s², giving a peak of about 0.93. The pedal ramps
        // up over the first 8% of the segment and fades as 1 − u².
        const double peak = clamp(-m.accel / 22.0, 0.0, 0.95);
        m.brake = peak * std::min(1.0, u / 0.08) * (1.0 - u * u);
        m.steer = 0.01 * std::sin(2 * kPi * tl / 1.3);
        break;
    }
    case Kind::Corner:
    case Kind::Chicane: {
        // The speed dips 8% at mid-corner: 40 m/s falls to 36.8 m/s at u = 0.5. accel is the
        // derivative of that curve.
        const double dip = 0.08 * s.vOut;
        m.speed = s.vOut - dip * std::sin(kPi * u);
        m.accel = -dip * kPi / s.duration * std::cos(kPi * u);
        // No throttle in the first quarter, then a rise along a 1.5 power curve to full.
        m.throttle = u < 0.25 ? 0.0 : std::pow((u - 0.25) / 0.75, 1.5);
        // A chicane sweeps a full sine period, one way and then the other. A corner sweeps half a
        // period.
        m.steer = s.steer * std::sin((s.kind == Kind::Corner ? 1 : 2) * kPi * u);
        break;
    }
    }
    return m;
}

int SyntheticLap::sessionNumAt(double t) const {
    // Negative times count as 0. With a 60 s period, t = 130 gives n = 2 (Race), and t = 200 gives
    // 3 % 3 = 0 (Practice).
    const long long n = static_cast<long long>(std::floor(std::max(0.0, t) / m_sessionPeriod));
    return static_cast<int>(n % kSessionCount);
}

CarState SyntheticLap::stateAt(double t) const {
    // The negated test also maps NaN to 0.
    if (!(t > 0))
        t = 0;
    CarState c;
    // Lap indices start at 0, and index 0 is a multiple of kStintLaps, so the first lap is a pit
    // lap.
    const long long lapIndex = static_cast<long long>(std::floor(t / m_lapTime));
    // The max keeps a tiny negative result from rounding out of the range.
    const double tl = std::max(0.0, t - double(lapIndex) * m_lapTime);
    const Motion m = motion(lapIndex, tl);

    c.throttle = float(clamp(m.throttle, 0, 1));
    c.brake = float(clamp(m.brake, 0, 1));
    c.steeringWheelAngle = float(m.steer);
    c.speed = float(m.speed);
    c.onPitRoad = m.pitRoad;

    // Slip angle of a few degrees, growing with steering, speed and throttle.
    const double beta = 0.05 * m.steer * std::min(1.5, m.speed / 30.0) +
                        0.02 * m.throttle * m.steer + 0.002 * std::sin(7.3 * t);
    c.velocityX = float(m.speed * std::cos(beta));
    c.velocityY = float(-m.speed * std::sin(beta));

    static const double kGearTop[] = {14, 24, 35, 47, 60};
    c.gear = 1;
    // The gear is 1 plus the number of thresholds reached. 50 m/s reaches four of them and gives
    // gear 5. The top gear is 6.
    for (double top : kGearTop)
        c.gear += m.speed >= top;

    // Dampers: static ride height, aero load, load transfer, road and kerbs.
    const double aLat = clamp(m.speed * m.speed * m.steer * kSteerToLateral, -30, 30);
    const double aero = 1.5e-6 * m.speed * m.speed;
    const double pitch = -m.accel;  // positive under braking
    // Kerb pulses appear only with more than 0.2 rad of steering.
    const double kerb = (std::fabs(m.steer) > 0.2) ? 0.004 * std::pow(std::sin(9.0 * t), 8) : 0.0;
    const double base[4] = {0.030, 0.030, 0.034, 0.034};
    const double longGain[4] = {0.0008, 0.0008, -0.0006, -0.0006};
    const double side[4] = {-1, 1, -1, 1};  // a left turn loads the right side
    for (int w = 0; w < 4; ++w) {
        const double bump = 0.0015 * std::sin(23.0 * t + w) + 0.001 * std::sin(41.0 * t + 2.0 * w);
        // With left steering (positive), the left wheels have side −1, so the product is negative
        // and they take the kerb.
        const double kerbHit = side[w] * m.steer > 0 ? 0.0 : kerb;  // inside wheels
        const double d = base[w] + aero + longGain[w] * pitch + 0.0007 * side[w] * aLat + bump +
                         kerbHit;
        // Every deflection stays between 8 and 62 mm.
        c.shockDefl[w] = float(clamp(d, 0.008, 0.062));
    }

    c.windDir = float(std::fmod(0.8 + 0.0004 * t + 0.25 * std::sin(t / 240.0) + 2 * kPi, 2 * kPi));
    c.windVel = float(4.0 + 1.2 * std::sin(t / 97.0) + 0.6 * std::sin(t / 13.3));
    c.airTemp = float(21.0 + 1.5 * std::sin(t / 1500.0));
    c.trackTemp = float(33.0 + 3.0 * std::sin(t / 1200.0 + 0.4));
    c.relativeHumidity = float(0.55 + 0.12 * std::sin(t / 900.0 + 1.0));

    const double lapFraction = tl / m_lapTime;
    // Each stint refills the tank. Lap index 25 at mid-lap is 5.5 laps into its stint: 60 − 2.6 ×
    // 5.5 = 45.7 l.
    c.fuelLevel = float(kFullFuel - kFuelPerLap * (double(lapIndex % kStintLaps) + lapFraction));
    // Shown counting from 1, capped at INT32_MAX.
    c.lap = static_cast<int>(std::min<long long>(lapIndex + 1, INT32_MAX));

    const long long session = static_cast<long long>(std::floor(t / m_sessionPeriod));
    c.sessionNum = static_cast<int>(session % kSessionCount);
    c.sessionTime = t - double(session) * m_sessionPeriod;
    c.sessionTimeTotal = m_sessionPeriod;
    c.sessionTimeRemain = std::max(0.0, m_sessionPeriod - c.sessionTime);

    // Car 0 is the player. Each other car runs a lap 0.6% longer per index and starts 4.3% of a
    // lap further on per index. Slots beyond kCarsOnTrack read −1.
    c.carIdxLapDistPct[0] = float(lapFraction);
    for (int car = 1; car < kCarSlots; ++car) {
        if (car >= kCarsOnTrack) {
            c.carIdxLapDistPct[car] = -1.0f;
            continue;
        }
        const double carLap = m_lapTime * (1.0 + 0.006 * car);
        c.carIdxLapDistPct[car] = float(std::fmod(t + 0.043 * car * m_lapTime, carLap) / carLap);
    }
    return c;
}

std::string SyntheticLap::sessionInfo(int currentSessionNum) const {
    std::string s;
    char line[160];
    // Lines longer than 159 characters are cut by snprintf. With no arguments the text is appended
    // as it is, so a '%' in it is not treated as a format.
    auto add = [&](const char* fmt, auto... args) {
        if constexpr (sizeof...(args) == 0) {
            s += fmt;
        } else {
            std::snprintf(line, sizeof line, fmt, args...);
            s += line;
        }
        s += '\n';
    };
    add("WeekendInfo:");
    add(" TrackName: stand-in ring");
    add(" TrackDisplayName: Stand-in Ring");
    add(" TrackLength: %.2f km", m_lapLength / 1000.0);
    add(" TrackNumTurns: 7");
    add(" TrackWeatherType: Constant");
    add(" TrackSkies: Partly Cloudy");
    add(" EventType: Race");
    add(" Category: Road");
    add(" WeekendOptions:");
    add("  NumStarters: %d", kCarsOnTrack);
    add("SessionInfo:");
    add(" CurrentSessionNum: %d", currentSessionNum);
    add(" Sessions:");
    for (int n = 0; n < kSessionCount; ++n) {
        add(" - SessionNum: %d", n);
        add("   SessionLaps: unlimited");
        add("   SessionTime: %.1f sec", m_sessionPeriod);
        add("   SessionType: %s", kSessionTypes[n]);
    }
    add("DriverInfo:");
    add(" DriverCarIdx: 0");
    add(" Drivers:");
    for (int car = 0; car < kCarsOnTrack; ++car) {
        add(" - CarIdx: %d", car);
        add("   UserName: Driver %d", car + 1);
        add("   CarNumber: %d", car + 1);
    }
    return s;
}

namespace {

// One row per published variable, in sample order: its header and where its
// value comes from (element `i` of an array).
struct VarDef {
    const char* name;
    int type;
    int count;
    const char* desc;
    const char* unit;
    // Receives the array element index, which single-valued variables ignore.
    double (*value)(const CarState& c, int i);
};

const VarDef kVars[] = {
    {"SessionTime", telem_double, 1, "Seconds since the session started", "s",
     [](const CarState& c, int) { return c.sessionTime; }},
    {"SessionTimeRemain", telem_double, 1, "Seconds left in the session", "s",
     [](const CarState& c, int) { return c.sessionTimeRemain; }},
    {"SessionTimeTotal", telem_double, 1, "Length of the session", "s",
     [](const CarState& c, int) { return c.sessionTimeTotal; }},
    {"SessionNum", telem_int, 1, "Current session number", "",
     [](const CarState& c, int) { return double(c.sessionNum); }},
    {"Lap", telem_int, 1, "Laps started", "",
     [](const CarState& c, int) { return double(c.lap); }},
    {"Gear", telem_int, 1, "Gear, 0 neutral", "",
     [](const CarState& c, int) { return double(c.gear); }},
    {"OnPitRoad", telem_bool, 1, "Car is on the pit road", "",
     [](const CarState& c, int) { return double(c.onPitRoad); }},
    {"Throttle", telem_float, 1, "Throttle pedal, 0 released to 1 full", "%",
     [](const CarState& c, int) { return double(c.throttle); }},
    {"Brake", telem_float, 1, "Brake pedal, 0 released to 1 full", "%",
     [](const CarState& c, int) { return double(c.brake); }},
    {"SteeringWheelAngle", telem_float, 1, "Steering wheel angle, positive left", "rad",
     [](const CarState& c, int) { return double(c.steeringWheelAngle); }},
    {"Speed", telem_float, 1, "Ground speed", "m/s",
     [](const CarState& c, int) { return double(c.speed); }},
    {"VelocityX", telem_float, 1, "Forward velocity, car frame", "m/s",
     [](const CarState& c, int) { return double(c.velocityX); }},
    {"VelocityY", telem_float, 1, "Leftward velocity, car frame", "m/s",
     [](const CarState& c, int) { return double(c.velocityY); }},
    {"LFshockDefl", telem_float, 1, "Left front shock deflection", "m",
     [](const CarState& c, int) { return double(c.shockDefl[0]); }},
    {"RFshockDefl", telem_float, 1, "Right front shock deflection", "m",
     [](const CarState& c, int) { return double(c.shockDefl[1]); }},
    {"LRshockDefl", telem_float, 1, "Left rear shock deflection", "m",
     [](const CarState& c, int) { return double(c.shockDefl[2]); }},
    {"RRshockDefl", telem_float, 1, "Right rear shock deflection", "m",
     [](const CarState& c, int) { return double(c.shockDefl[3]); }},
    {"WindDir", telem_float, 1, "Wind direction at the start line", "rad",
     [](const CarState& c, int) { return double(c.windDir); }},
    {"WindVel", telem_float, 1, "Wind speed at the start line", "m/s",
     [](const CarState& c, int) { return double(c.windVel); }},
    {"AirTemp", telem_float, 1, "Air temperature", "C",
     [](const CarState& c, int) { return double(c.airTemp); }},
    {"TrackTemp", telem_float, 1, "Track surface temperature", "C",
     [](const CarState& c, int) { return double(c.trackTemp); }},
    {"RelativeHumidity", telem_float, 1, "Relative humidity", "%",
     [](const CarState& c, int) { return double(c.relativeHumidity); }},
    {"FuelLevel", telem_float, 1, "Fuel in the tank", "l",
     [](const CarState& c, int) { return double(c.fuelLevel); }},
    {"CarIdxLapDistPct", telem_float, kCarSlots, "Lap share done, by car index", "%",
     [](const CarState& c, int i) { return double(c.carIdxLapDistPct[i]); }},
};

// Writes through memcpy, which needs no alignment of `at`. A bool stores 1 for any nonzero value,
// a char is clamped to −128..127, int and bitField are clamped to the int32 range, and any other
// type is written as an 8-byte double.
void storeElement(char* at, int type, double value) {
    switch (type) {
    case telem_char:
    case telem_bool: {
        const int8_t b = type == telem_bool ? int8_t(value != 0) : int8_t(clamp(value, -128, 127));
        std::memcpy(at, &b, 1);
        break;
    }
    case telem_int:
    case telem_bitField: {
        const int32_t i = int32_t(clamp(value, INT32_MIN, INT32_MAX));
        std::memcpy(at, &i, 4);
        break;
    }
    case telem_float: {
        const float f = float(value);
        std::memcpy(at, &f, 4);
        break;
    }
    default: {
        std::memcpy(at, &value, 8);
        break;
    }
    }
}

}  // namespace

std::vector<VarSpec> SyntheticLap::variables() {
    std::vector<VarSpec> vars;
    for (const VarDef& d : kVars)
        vars.emplace_back(d.name, d.type, d.count, d.desc, d.unit);
    return vars;
}

// Each variable is looked up by name in the publisher's current layout, and names the layout lacks
// are skipped. So after a re-layout the pad is never written, and every other value goes to its
// new offset. The type and count come from the publisher, and only as many elements as both sides
// have are written.
void SyntheticLap::writeSample(const Publisher& pub, const CarState& c, char* sample) {
    for (const VarDef& d : kVars) {
        const int index = pub.varIndex(d.name);
        if (index < 0)
            continue;
        const VarSpec& v = pub.vars()[size_t(index)];
        const int width = telem_VarTypeBytes[v.type];
        char* at = sample + pub.varOffsetAt(index);
        for (int i = 0; i < std::min(d.count, v.count); ++i)
            storeElement(at + i * width, v.type, d.value(c, i));
    }
}

}  // namespace standin
