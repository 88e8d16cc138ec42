// The bytes of standard input, read in blocks, for the keyboard's decoders: a window change
// and Ctrl-C taken as a signal (in plain line mode) come in among them.
#include "platform/posix/input.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/calls.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/terminal_state.hpp"

namespace plat {

namespace {

// A window change or a continue after a stop: either way the screen is drawn anew (and the
// size asked again).
bool resize_taken() {
    bool resized = take_resize();
    bool continued = take_redraw();
    if (!resized && !continued) return false;
    ++detail::terminal_state().resizes_seen;
    return true;
}

// Ctrl-C noted by the signal handler, read as the byte the key sends.
constexpr std::uint8_t Interrupt = 3;

std::uint8_t as_typed(std::uint8_t b) {
    std::size_t& cooked = detail::terminal_state().cooked_typeahead;
    if (cooked == 0) return b;
    --cooked;
    return b == '\n' ? '\r' : b;
}

// SIGWINCH and SIGCONT are held back from the first wait for a key on, except inside the
// waits, which get the mask without them: a window change or a continue is then either seen by
// the check before a wait or ends the wait, never lost between, and a key costs no mask
// changes around its wait.
const sigset_t& resize_unblocked_mask() {
    static const sigset_t mask = [] {
        sigset_t s, before;
        sigemptyset(&s);
        sigaddset(&s, SIGWINCH);
        sigaddset(&s, SIGCONT);
        ::sigprocmask(SIG_BLOCK, &s, &before);
        sigdelset(&before, SIGWINCH);
        sigdelset(&before, SIGCONT);
        // Blocked elsewhere while it is a key (interrupt_as_key).
        sigdelset(&before, SIGINT);
        return before;
    }();
    return mask;
}

} // namespace

PosixInput::PosixInput() : from_terminal_(::isatty(STDIN_FILENO) == 1) {}

ReadResult PosixInput::first_of_block(ssize_t length) {
    block_at_ = 1;
    block_len_ = static_cast<std::size_t>(length);
    // A read that did not fill the block took everything there was.
    drained_ = block_len_ < block_.size();
    return {ReadStatus::Byte, as_typed(block_[0])};
}

ReadResult PosixInput::read_block() {
    for (;;) {
        ssize_t r = ::read(STDIN_FILENO, block_.data(), block_.size());
        if (r > 0) return first_of_block(r);
        if (r == 0) return {ReadStatus::End, 0};
        if (errno == EINTR) {
            if (resize_taken()) return {ReadStatus::Resized, 0};
            continue;
        }
        if (errno == EIO) return {ReadStatus::End, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard input left non-blocking by whoever started us: wait for data.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return {ReadStatus::Error, 0};
    }
}

ReadResult PosixInput::read_byte(int timeout_ms) {
    if (block_at_ < block_len_) return {ReadStatus::Byte, as_typed(block_[block_at_++])};
    if (!from_terminal_ && timeout_ms < 0) return read_block();
    const long long deadline = timeout_ms < 0 ? 0 : monotonic_ms() + timeout_ms;
    const sigset_t& unblocked = resize_unblocked_mask();
    for (;;) {
        if (resize_taken()) return {ReadStatus::Resized, 0};
        pollfd p{STDIN_FILENO, POLLIN, 0};
        timespec left{};
        timespec* limit = nullptr;
        if (timeout_ms >= 0) {
            long long ms = deadline - monotonic_ms();
            if (ms < 0) ms = 0;
            left.tv_sec = static_cast<time_t>(ms / 1000);
            left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
            limit = &left;
        }
        // With a byte there and a window change pending, the kernel reports the byte and
        // leaves the signal for the next wait: keys come before the redraw.
        int n = ::ppoll(&p, 1, limit, &unblocked);
        if (n < 0) {
            if (errno != EINTR) return {ReadStatus::Error, 0};
            if (take_interrupt()) return {ReadStatus::Byte, Interrupt};
            continue;
        }
        if (n == 0) return {ReadStatus::Timeout, 0};

        // All the bytes there are in one read: a key's sequence or a paste costs one call.
        ssize_t r = ::read(STDIN_FILENO, block_.data(), block_.size());
        if (r > 0) return first_of_block(r);
        if (r == 0) return {ReadStatus::End, 0};
        if (errno == EINTR && take_interrupt()) return {ReadStatus::Byte, Interrupt};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        // A terminal that has hung up (or a pseudo-terminal whose other side closed).
        if (errno == EIO) return {ReadStatus::End, 0};
        return {ReadStatus::Error, 0};
    }
}

bool PosixInput::byte_waiting() {
    if (block_at_ < block_len_) return true;
    // The last read took all there was; what came since is read by the next wait.
    if (drained_) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = retry([&] { return ::poll(&p, 1, 0); });
    return n > 0 && (p.revents & POLLIN) != 0;
}

void PosixInput::discard_typeahead() {
    if (!from_terminal_) return;
    block_at_ = block_len_ = 0;
    detail::terminal_state().cooked_typeahead = 0;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
}

} // namespace plat
