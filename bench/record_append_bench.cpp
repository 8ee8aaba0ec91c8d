// How long appending a device's record to the log takes: 1,000 records of a
// device's length, each written whole and synced to disk as tavro-flash and
// quellan-flash write them. Prints the total and the spread per record.
//   record_append_bench [FOLDER]   (default: a new folder in the system's temporary folder)

#include "record_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QTemporaryDir scratch(argc > 1 ? QDir(argv[1]).filePath("record_append_bench-XXXXXX") : QString());
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no folder to write in: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    const QString path = scratch.filePath("records.jsonl");
    RecordFile file(path);
    if (file.open_failure()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), file.open_failure()->c_str());
        return 1;
    }
    // As long as a board's record with a long path and a Russian text.
    const std::string record = "{" + std::string(700, 'r') + "}\n";
    constexpr int RECORDS = 1000;
    std::vector<double> milliseconds;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < RECORDS; ++i) {
        const Clock::time_point before = Clock::now();
        if (const auto failure = file.append(record)) {
            std::fprintf(stderr, "record %d: %s\n", i, failure->c_str());
            return 1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    const double total = std::chrono::duration<double>(Clock::now() - begin).count();
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%d records of %zu bytes in %s: %.3f s; a record median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                RECORDS, record.size(), qPrintable(path), total, milliseconds[RECORDS / 2],
                milliseconds[RECORDS * 99 / 100], milliseconds.back());
}
