// An output on a named pipe: a slow reader holds the writer back and gets
// everything; after a termination signal a reader that reads no more gets
// what the pipe took, and the writer stops waiting.
#include "platform/sim/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bool never() { return false; }
bool always() { return true; }

class OutputFileOnAPipe : public testing::Test {
protected:
    void SetUp() override {
        path = std::filesystem::path(testing::TempDir()) / ("output_file_" + std::to_string(::getpid()) + ".fifo");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // The reader first, so that the writer's open does not wait.
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    }
    void TearDown() override {
        if (reader >= 0) ::close(reader);
        std::filesystem::remove(path);
    }
    std::unique_ptr<OutputFile> open_writer(OutputFile::TerminationCheck terminating) {
        auto opened = OutputFile::open(path.string(), "# cut\n", terminating);
        if (auto* error = std::get_if<std::string>(&opened)) ADD_FAILURE() << *error;
        return std::move(std::get<std::unique_ptr<OutputFile>>(opened));
    }
    // Everything the pipe holds now.
    std::string drain() {
        std::string got;
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }

    std::filesystem::path path;
    int reader = -1;
    std::string data = std::string(1 << 20, ' ');  // far more than a pipe holds
};

TEST_F(OutputFileOnAPipe, ASlowReaderHoldsTheWriterBackAndGetsEverything) {
    auto writer = open_writer(never);
    std::string got;
    std::thread slow_reader([&] {
        while (got.size() < data.size()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            got += drain();
        }
    });
    EXPECT_TRUE(writer->write(data));
    slow_reader.join();
    writer->close();
    EXPECT_EQ(got, data);
    EXPECT_EQ(writer->failure(), "");
}

TEST_F(OutputFileOnAPipe, AfterATerminationSignalAReaderThatReadsNoMoreGetsWhatThePipeTook) {
    auto writer = open_writer(always);
    EXPECT_FALSE(writer->write(data));
    EXPECT_TRUE(writer->ended());
    const std::string got = drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, data.substr(0, got.size()));  // the pipe was full: no room for the cut note
    EXPECT_EQ(writer->failure(), "'" + path.string() + "' cut after " + std::to_string(got.size()) +
                                     " bytes: its reader took no more within 500 ms of the termination signal");
    EXPECT_FALSE(writer->write("more"));
}

TEST_F(OutputFileOnAPipe, AReaderThatLeftEndsTheOutputWithBrokenPipe) {
    auto writer = open_writer(never);
    ASSERT_TRUE(writer->write("first line\n"));
    ::close(reader);
    reader = -1;
    // The programs ignore SIGPIPE, so that the write's error ends the output, not the program.
    const auto earlier = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writer->write("second line\n"));
    std::signal(SIGPIPE, earlier);
    EXPECT_EQ(writer->failure(), "writing '" + path.string() + "' failed after 11 bytes: Broken pipe");
}

}  // namespace
