#pragma once

// The running figures the health check keeps: each takes one value at a time, in constant
// memory, however long the stream.

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace vantrelle::devices::health {

// Means, spreads and the covariance of pairs of values (Welford's updates: hours of
// readings lose no precision). With a `window`, the older pairs weigh less once there are
// that many: all of it is halved then, at once.
class PairMoments {
public:
    explicit PairMoments(double window = std::numeric_limits<double>::infinity())
        : m_window(window) {}

    void add(double x, double y) {
        if (m_n >= m_window) {
            for (double* sum : {&m_n, &m_sxx, &m_syy, &m_sxy})
                *sum *= 0.5;
        }
        m_n += 1;
        const double dx = x - m_meanX;
        const double dy = y - m_meanY;
        m_meanX += dx / m_n;
        m_meanY += dy / m_n;
        m_sxx += dx * (x - m_meanX);
        m_syy += dy * (y - m_meanY);
        m_sxy += dx * (y - m_meanY);
    }
    double count() const { return m_n; }
    double meanX() const { return m_meanX; }
    double meanY() const { return m_meanY; }
    // Over the pairs, about the means (none with none).
    double varianceX() const { return m_n > 0 ? m_sxx / m_n : 0; }
    double varianceY() const { return m_n > 0 ? m_syy / m_n : 0; }
    double covariance() const { return m_n > 0 ? m_sxy / m_n : 0; }

private:
    double m_window;
    double m_n = 0;
    double m_meanX = 0;
    double m_meanY = 0;
    double m_sxx = 0;
    double m_syy = 0;
    double m_sxy = 0;
};

// y = intercept + slope * x by least squares.
class LineFit {
public:
    void add(double x, double y) { m_moments.add(x, y); }
    qint64 count() const { return static_cast<qint64>(m_moments.count()); }
    double spreadX() const { return std::sqrt(m_moments.varianceX()); }
    double slope() const {
        return m_moments.varianceX() > 0 ? m_moments.covariance() / m_moments.varianceX() : 0;
    }
    double intercept() const { return m_moments.meanY() - slope() * m_moments.meanX(); }
    double residualRms() const {
        const double sxx = m_moments.varianceX();
        if (m_moments.count() == 0 || sxx <= 0)
            return std::numeric_limits<double>::infinity();
        const double sxy = m_moments.covariance();
        return std::sqrt(std::max(0.0, m_moments.varianceY() - sxy * sxy / sxx));
    }

private:
    PairMoments m_moments;
};

// Mean and standard deviation of a run of values.
class RunningStats {
public:
    void reset() { *this = {}; }
    void add(double value) {
        ++m_n;
        const double d = value - m_mean;
        m_mean += d / static_cast<double>(m_n);
        m_m2 += d * (value - m_mean);
    }
    double mean() const { return m_mean; }
    double deviation() const {
        return m_n > 1 ? std::sqrt(m_m2 / static_cast<double>(m_n - 1)) : 0;
    }

private:
    qint64 m_n = 0;
    double m_mean = 0;
    double m_m2 = 0;
};

// A straight line through a value's recent bins: its slope per hour, the slope's standard
// error, and the time it spans.
struct DriftLine {
    double perHour = 0;
    double errorPerHour = 0;
    double spanSeconds = 0;
    int bins = 0;
};

// A value sampled now and then (a sensor at rest), averaged in bins of `kBinUs` that hold
// at least `kMinSamples`; the last `kBins` bins are kept.
class DriftWindow {
public:
    static constexpr qint64 kBinUs = 1'000'000;
    static constexpr int kMinSamples = 25;
    static constexpr int kBins = 64;

    // Returns whether a bin was closed.
    bool add(qint64 timeUs, double value) {
        bool closed = false;
        if (m_samples > 0 && timeUs - m_binStartUs >= kBinUs) {
            if (m_samples >= kMinSamples) {
                m_bins[static_cast<std::size_t>(m_next)] = {m_sumSeconds / m_samples, m_sumValues / m_samples};
                m_next = (m_next + 1) % kBins;
                m_count = std::min(m_count + 1, kBins);
                closed = true;
            }
            m_samples = 0;
            m_sumSeconds = 0;
            m_sumValues = 0;
        }
        if (m_samples == 0)
            m_binStartUs = timeUs;
        ++m_samples;
        m_sumSeconds += static_cast<double>(timeUs) / 1e6;
        m_sumValues += value;
        return closed;
    }

    // Nothing until `minBins` bins span `minSeconds`.
    std::optional<DriftLine> line(int minBins, double minSeconds) const {
        if (m_count < std::max(minBins, 3))
            return std::nullopt;
        double first = std::numeric_limits<double>::infinity();
        double last = -first;
        double meanT = 0;
        double meanY = 0;
        for (int i = 0; i < m_count; ++i) {
            const Bin& bin = m_bins[static_cast<std::size_t>(i)];
            first = std::min(first, bin.seconds);
            last = std::max(last, bin.seconds);
            meanT += bin.seconds;
            meanY += bin.value;
        }
        if (last - first < minSeconds)
            return std::nullopt;
        meanT /= m_count;
        meanY /= m_count;
        double stt = 0;
        double sty = 0;
        for (int i = 0; i < m_count; ++i) {
            const Bin& bin = m_bins[static_cast<std::size_t>(i)];
            stt += (bin.seconds - meanT) * (bin.seconds - meanT);
            sty += (bin.seconds - meanT) * (bin.value - meanY);
        }
        const double slope = sty / stt;
        double sse = 0;
        for (int i = 0; i < m_count; ++i) {
            const Bin& bin = m_bins[static_cast<std::size_t>(i)];
            const double residual = bin.value - meanY - slope * (bin.seconds - meanT);
            sse += residual * residual;
        }
        const double error = std::sqrt(sse / (m_count - 2) / stt);
        constexpr double kSecondsPerHour = 3600;
        return DriftLine{slope * kSecondsPerHour, error * kSecondsPerHour, last - first, m_count};
    }

private:
    struct Bin {
        double seconds = 0;
        double value = 0;
    };
    std::array<Bin, kBins> m_bins{};
    int m_count = 0;
    int m_next = 0;
    qint64 m_binStartUs = 0;
    int m_samples = 0;
    double m_sumSeconds = 0;
    double m_sumValues = 0;
};

// Steps' peak loads on an arrow's two sensors (each in force by its own calibration), the
// older steps weighing less once there are `kWindow`.
class StepLoads {
public:
    static constexpr double kWindow = 1024;

    void add(double left, double right, double position) {
        m_loads.add(left, right);
        m_positions.add(position, position);
    }
    double steps() const { return m_loads.count(); }
    // The standard deviation of where the pad placed the steps.
    double positionSpread() const {
        if (m_positions.count() < 2)
            return 0;
        return std::sqrt(std::max(0.0, m_positions.varianceX()));
    }

    // The left sensor's gain over the right one's: the weighing of the two loads that makes
    // the steps' forces the most alike. How hard a foot comes down does not depend on where
    // it lands, so with the sensors weighed wrongly the forces follow the position, and the
    // spread of (left / gainL + right / gainR) is least at the true ratio: the weights are
    // the inverse covariance times the means.
    std::optional<double> gainRatio() const {
        if (m_loads.count() < 2)
            return std::nullopt;
        const double ml = m_loads.meanX();
        const double mr = m_loads.meanY();
        const double cll = m_loads.varianceX();
        const double crr = m_loads.varianceY();
        const double clr = m_loads.covariance();
        const double det = cll * crr - clr * clr;
        if (!(det > 0))
            return std::nullopt;
        const double weightLeft = (crr * ml - clr * mr) / det;
        const double weightRight = (cll * mr - clr * ml) / det;
        if (!(weightLeft > 0) || !(weightRight > 0))
            return std::nullopt;
        return weightRight / weightLeft;
    }

private:
    PairMoments m_loads{kWindow};
    PairMoments m_positions{kWindow}; // each against itself
};

// One value of an arrow's gain ratio (the left sensor's gain over the right one's) put to
// the test on its steps' peak loads. Weighed by the right ratio, a step's force does not
// depend on where the foot lands; weighed by a ratio above the true one, it grows towards
// the right end, and below, towards the left end. The trend of the force across the panel
// over its standard error says which, as surely as the steps can: negative when the true
// ratio is below the one tested, positive when above. Steps lighter than `lightest`, so
// weighed, are left out: were the ratio the one tested, that would leave out light feet
// wherever they land, and nothing else. The older steps weigh less once there are
// `kWindow`, as in StepLoads.
class GainRatioTest {
public:
    // The force is counted in the stronger sensor's terms.
    GainRatioTest(double ratio, double lightest)
        : m_leftWeight(ratio < 1 ? 1 / ratio : 1), m_rightWeight(ratio < 1 ? 1 : ratio),
          m_lightest(lightest) {}

    void add(double left, double right) {
        const double force = m_leftWeight * left + m_rightWeight * right;
        if (force >= m_lightest)
            m_shareAndForce.add(m_leftWeight * left / force, force);
    }

    double steps() const { return m_shareAndForce.count(); }

    // The trend of the force with the left sensor's share (so towards the left end) over
    // its standard error.
    std::optional<double> trend() const {
        const double n = m_shareAndForce.count();
        if (n < 3)
            return std::nullopt;
        const double sxx = m_shareAndForce.varianceX();
        if (!(sxx > 0))
            return std::nullopt;
        const double sxy = m_shareAndForce.covariance();
        const double slope = sxy / sxx;
        // Per degree of freedom.
        const double residual =
            std::max(0.0, m_shareAndForce.varianceY() - slope * sxy) * n / (n - 2);
        if (!(residual > 0))
            return std::nullopt;
        return slope / std::sqrt(residual / (sxx * n));
    }

private:
    double m_leftWeight;
    double m_rightWeight;
    double m_lightest;
    PairMoments m_shareAndForce{StepLoads::kWindow};
};

// A first-in first-out queue of at most `Capacity` items, in place.
template <typename Item, std::size_t Capacity> class FixedQueue {
public:
    bool empty() const { return m_size == 0; }
    bool full() const { return m_size == Capacity; }
    const Item& front() const { return m_items[m_head]; }
    void push(const Item& item) {
        m_items[(m_head + m_size) % Capacity] = item;
        ++m_size;
    }
    void pop() {
        m_head = (m_head + 1) % Capacity;
        --m_size;
    }
    void clear() { m_size = 0; }

private:
    std::array<Item, Capacity> m_items{};
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace vantrelle::devices::health
