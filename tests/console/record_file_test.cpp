// The record file: whole lines only, also with two programs appending at
// once; what cannot be opened is told.

#include "record_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace {

// Line `number` of `writer`: "writer number xxxx…\n", lengths from a few
// bytes to far beyond what a pipe or a page takes in one piece.
std::string line_of(char writer, int number, std::size_t length)
{
    std::string line = std::string(1, writer) + " " + std::to_string(number) + " ";
    line.append(length, writer);
    return line + "\n";
}

// Two child processes fill one path; the parent then reads it back and checks, for each writer,
// that its lines are complete and numbered from 0 to LINES - 1.
TEST(RecordFile, TwoProgramsAppendingAtOnceLeaveOnlyWholeLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.jsonl");
    constexpr int LINES = 300;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // Each child opens the path itself after the fork, so the two share no descriptor,
            // just as separate programs would not.
            RecordFile file(path);
            // The fixed seed gives the same lengths, 0 to 199999, on every run.
            std::mt19937 lengths(static_cast<unsigned>(w));
            for (int i = 0; i < LINES; ++i)
                if (file.append(line_of(static_cast<char>('a' + w), i, lengths() % 200000)))
                    _exit(1);
            // _exit skips destructors, so a child does not delete the temporary folder that the
            // parent and the other child still use.
            _exit(0);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ASSERT_TRUE(content.endsWith('\n'));
    int next[2] = {0, 0};
    // The final newline is cut first; otherwise split would yield an empty last piece, on which
    // front() is not allowed.
    for (const QByteArray& line : content.chopped(1).split('\n')) {
        const int w = line.front() - 'a';
        ASSERT_TRUE(w == 0 || w == 1) << line.left(40).toStdString();
        const QList<QByteArray> parts = line.split(' ');
        // The payload holds no blanks, so a whole line splits in three; at length 0 the third part
        // is empty but still counts.
        ASSERT_EQ(parts.size(), 3) << line.left(40).toStdString();
        EXPECT_EQ(parts[1].toInt(), next[w]++) << "each writer's lines whole and in order";
        EXPECT_EQ(parts[2].count(line.front()), parts[2].size()) << "no other writer's bytes inside a line";
    }
    EXPECT_EQ(next[0], LINES);
    EXPECT_EQ(next[1], LINES);
}

TEST(RecordFile, WhatCannotHoldRecordsIsRefusedWithTheSystemsReason)
{
    QTemporaryDir dir;
    // A folder, a path whose parent is missing, and a device that opens but keeps nothing.
    for (const QString& path : {dir.path(), dir.filePath("no/such/folder/records.jsonl"), QString("/dev/null")}) {
        RecordFile file(path);
        ASSERT_TRUE(file.open_failure()) << path.toStdString();
        EXPECT_FALSE(file.open_failure()->empty());
        EXPECT_EQ(file.append("{}\n"), file.open_failure()) << "nothing is written";
    }
}

}  // namespace
