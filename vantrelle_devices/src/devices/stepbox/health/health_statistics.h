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

// y = intercept + slope * x by least squares (Welford's updates: hours of readings lose no
// precision).
class LineFit {
public:
    void add(double x, double y) {
        ++m_n;
        const double dx = x - m_meanX;
        const double dy = y - m_meanY;
        m_meanX += dx / static_cast<double>(m_n);
        m_meanY += dy / static_cast<double>(m_n);
        m_sxx += dx * (x - m_meanX);
        m_syy += dy * (y - m_meanY);
        m_sxy += dx * (y - m_meanY);
    }
    qint64 count() const { return m_n; }
    double spreadX() const { return m_n > 0 ? std::sqrt(m_sxx / static_cast<double>(m_n)) : 0; }
    double slope() const { return m_sxx > 0 ? m_sxy / m_sxx : 0; }
    double intercept() const { return m_meanY - slope() * m_meanX; }
    double residualRms() const {
        if (m_n == 0 || m_sxx <= 0)
            return std::numeric_limits<double>::infinity();
        return std::sqrt(std::max(0.0, m_syy - m_sxy * m_sxy / m_sxx) / static_cast<double>(m_n));
    }

private:
    qint64 m_n = 0;
    double m_meanX = 0;
    double m_meanY = 0;
    double m_sxx = 0;
    double m_syy = 0;
    double m_sxy = 0;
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
        if (m_n >= kWindow) {
            for (double* sum : {&m_n, &m_l, &m_r, &m_ll, &m_rr, &m_lr, &m_p, &m_pp})
                *sum *= 0.5;
        }
        m_n += 1;
        m_l += left;
        m_r += right;
        m_ll += left * left;
        m_rr += right * right;
        m_lr += left * right;
        m_p += position;
        m_pp += position * position;
    }
    double steps() const { return m_n; }
    // The standard deviation of where the pad placed the steps.
    double positionSpread() const {
        if (m_n < 2)
            return 0;
        const double mean = m_p / m_n;
        return std::sqrt(std::max(0.0, m_pp / m_n - mean * mean));
    }

    // The left sensor's gain over the right one's: the weighing of the two loads that makes
    // the steps' forces the most alike. How hard a foot comes down does not depend on where
    // it lands, so with the sensors weighed wrongly the forces follow the position, and the
    // spread of (left / gainL + right / gainR) is least at the true ratio: the weights are
    // the inverse covariance times the means.
    std::optional<double> gainRatio() const {
        if (m_n < 2)
            return std::nullopt;
        const double ml = m_l / m_n;
        const double mr = m_r / m_n;
        const double cll = m_ll / m_n - ml * ml;
        const double crr = m_rr / m_n - mr * mr;
        const double clr = m_lr / m_n - ml * mr;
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
    double m_n = 0;
    double m_l = 0;
    double m_r = 0;
    double m_ll = 0;
    double m_rr = 0;
    double m_lr = 0;
    double m_p = 0;
    double m_pp = 0;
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
