#pragma once

// What every benchmark needs to build its library and to read its timings; header only, as benchmarks are
// single files picked up by name.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace BenchFigures {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The nearest-rank percentile: the smallest timing that at least p of the timings do not exceed.
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t rank = std::max<size_t>(1, size_t(std::ceil(p * double(values.size()))));
    return values[std::min(values.size(), rank) - 1];
}

inline double median(const std::vector<double> &values) { return percentile(values, 0.5); }

} // namespace BenchFigures
