// The floor a conversion is measured against, taken in the same run as the
// conversion: reading its input with one read loop and writing as many bytes
// as the conversion wrote, to a file in the same folder. A conversion's time
// divided by this floor is its distance from what the machine's own file
// reads and writes allow.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_floor {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass: the whole input read, then `output_bytes` written to `scratch`
// (created, truncated, removed afterwards). The best of `runs` passes, in
// seconds, or -1 when a file cannot be read or written.
inline double read_write_seconds(const std::string& input, std::uint64_t output_bytes, const std::string& scratch,
                                 int runs = 3) {
    std::vector<char> buffer(1 << 20, 'x');
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        int in = open(input.c_str(), O_RDONLY);
        if (in < 0) return -1;
        while (read(in, buffer.data(), buffer.size()) > 0) {
        }
        close(in);
        int out = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) return -1;
        for (std::uint64_t left = output_bytes; left > 0;) {
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (write(out, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) {
                close(out);
                return -1;
            }
            left -= chunk;
        }
        close(out);
        const double took = seconds_since(start);
        unlink(scratch.c_str());
        if (best < 0 || took < best) best = took;
    }
    return best;
}

}  // namespace bench_floor
