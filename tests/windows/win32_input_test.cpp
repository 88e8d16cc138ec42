// Redirected standard streams on Windows: CR LF line ends out, bytes in as they come, and code
// page 437 bytes as they are.
#include "platform/windows/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "platform/cp437.hpp"

namespace plat {
namespace {

// A pipe in place of one standard stream for the life of the object.
class StdPipe {
  public:
    explicit StdPipe(DWORD which) : which_(which), before_(::GetStdHandle(which)) {
        ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
        ::SetStdHandle(which, which == STD_INPUT_HANDLE ? read_ : write_);
    }
    ~StdPipe() {
        ::SetStdHandle(which_, before_);
        ::CloseHandle(read_);
        if (write_) ::CloseHandle(write_);
    }
    StdPipe(const StdPipe&) = delete;
    StdPipe& operator=(const StdPipe&) = delete;

    std::string take() {
        std::string out;
        DWORD waiting = 0;
        while (::PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::string chunk(waiting, '\0');
            DWORD got = 0;
            ::ReadFile(read_, chunk.data(), waiting, &got, nullptr);
            out.append(chunk, 0, got);
        }
        return out;
    }
    void put_and_close(const std::string& bytes) {
        DWORD put = 0;
        ::WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        ::CloseHandle(write_);
        write_ = nullptr;
    }

  private:
    DWORD which_;
    HANDLE before_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

TEST(Win32Streams, ARedirectedOutputGetsCrLfLineEnds) {
    StdPipe out(STD_OUTPUT_HANDLE);
    Win32StreamOut stream;
    stream.write("Filename? save.gsv\nWhich saved game? \x82\r\n");
    // A CR at the end of one write and its LF at the start of the next are one line end.
    stream.write("a\r");
    stream.write("\nb\n");
    EXPECT_EQ(out.take(), "Filename? save.gsv\r\nWhich saved game? \x82\r\na\r\nb\r\n");
}

TEST(Win32Streams, ARedirectedInputGivesItsBytesThenTheEnd) {
    StdPipe in(STD_INPUT_HANDLE);
    in.put_and_close("q\r\n\x82");
    Win32StreamIn stream;
    std::string got;
    for (ReadResult r = stream.read_byte(-1); r.status == ReadStatus::Byte;
         r = stream.read_byte(-1))
        got += static_cast<char>(r.byte);
    EXPECT_EQ(got, "q\r\n\x82");
    EXPECT_EQ(stream.read_byte(-1).status, ReadStatus::End);
}

TEST(Win32Streams, CodePage437BytesPassAsTheyAre) {
    use_cp437_streams();
    EXPECT_EQ(cp437_to_text("caf\x82 \xC9\xCD\xBB"), "caf\x82 \xC9\xCD\xBB");
    CharDecoder d;
    ASSERT_EQ(d.feed(0x82), CharDecoder::Step::Done);
    EXPECT_EQ(cp437_from_unicode(d.value()), 0x82);
    use_charset(nullptr);
}

} // namespace
} // namespace plat
