#include "pty_session.hpp"

#include "child_watch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/cp437.hpp"

namespace e2e {

namespace {

// Cells as text; an empty cell is a blank, the right half of a wide glyph adds nothing.
std::string cells_text(int cols, const std::function<VTermScreenCell(int)>& cell_at) {
    std::string out;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell = cell_at(c);
        if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            plat::append_utf8(out, cell.chars[i]);
        if (cell.width == 2) ++c;
    }
    return out;
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void set_cloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

termios cooked_termios() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IUTF8 | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VTIME] = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VREPRINT] = 18;
    t.c_cc[VDISCARD] = 15;
    t.c_cc[VWERASE] = 23;
    t.c_cc[VLNEXT] = 22;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    return t;
}

struct VtermHooks {
    static PtySession& self(void* user) { return *static_cast<PtySession*>(user); }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        PtySession& s = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: s.visible_ = val->boolean; break;
        case VTERM_PROP_CURSORBLINK: s.blink_ = val->boolean; break;
        case VTERM_PROP_CURSORSHAPE: s.shape_ = val->number; break;
        case VTERM_PROP_ALTSCREEN: s.alt_screen_ = val->boolean; break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++self(user).bells_;
        return 1;
    }
    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
        self(user).scrollback_.push_back(
            trim_right(cells_text(cols, [&](int c) { return cells[c]; })));
        return 1;
    }
};

namespace {
const VTermScreenCallbacks ScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = VtermHooks::settermprop,
    .bell = VtermHooks::bell,
    .resize = nullptr,
    .sb_pushline = VtermHooks::sb_pushline,
    .sb_popline = nullptr,
};
} // namespace

PtySession::PtySession(const PtyOptions& options) : rows_(options.rows), cols_(options.cols) {
    ChildSetup setup = options.child;
    setup.unset_env.push_back("COLUMNS");
    setup.unset_env.push_back("LINES");
    bool term_given = false;
    for (const auto& e : setup.env) term_given = term_given || e.rfind("TERM=", 0) == 0;
    if (!term_given) setup.env.push_back("TERM=xterm-256color");
    ExecImage image(setup, child_environment(setup));

    termios settings = cooked_termios();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    if (::openpty(&master_, &slave_, nullptr, &settings, &ws) != 0)
        throw std::runtime_error("openpty failed");
    set_cloexec(master_);
    set_cloexec(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::tcsetattr(slave_, TCSANOW, &settings);
    ::tcgetattr(slave_, &initial_termios_);

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    initial_cursor_ = cursor();

    int stdin_fd = slave_;
    if (options.stdin_from == StdinFrom::File) {
        stdin_fd = input_file(options.stdin_bytes);
    } else if (options.stdin_from == StdinFrom::Pipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        stdin_fd = fds[0];
        stdin_pipe_ = fds[1];
        ::fcntl(stdin_pipe_, F_SETFL, ::fcntl(stdin_pipe_, F_GETFL) | O_NONBLOCK);
        // Before the child runs, so it has to fit: a script of answers does.
        if (::write(stdin_pipe_, options.stdin_bytes.data(), options.stdin_bytes.size()) !=
            static_cast<ssize_t>(options.stdin_bytes.size())) {
            ::close(stdin_fd);
            close_stdin();
            throw std::runtime_error("the input does not fit into the pipe");
        }
    }

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(stdin_fd, STDIN_FILENO);
        ::dup2(slave_, STDOUT_FILENO);
        ::dup2(slave_, STDERR_FILENO);
        exec_child(image);
    }
    if (stdin_fd != slave_) ::close(stdin_fd);
    child_ = std::make_unique<ChildWatch>(pid);
}

PtySession::~PtySession() {
    close_stdin();
    child_.reset();
    if (vt_) vterm_free(vt_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

pid_t PtySession::pid() const {
    return child_->pid();
}

void PtySession::feed(const char* bytes, std::size_t n) {
    output_.append(bytes, n);
    vterm_input_write(vt_, bytes, n);
}

void PtySession::emulate(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

void PtySession::reap_if_ended() {
    if (status_ || !child_->check()) return;
    status_ = child_->status();
    // Taken before our hold on the terminal goes: nobody else can change it now.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) final_termios_ = t;
    ::close(slave_);
    slave_ = -1;
}

void PtySession::pump(int timeout_ms) {
    std::vector<pollfd> fds;
    if (!master_eof_) fds.push_back({master_, POLLIN, 0});
    int timeout = child_->add_to_poll(fds, timeout_ms);
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        throw std::runtime_error("poll failed");
    if (!master_eof_ && fds[0].revents != 0) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                ++read_chunks_;
                feed(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EIO: every holder of the terminal's other side has closed it.
            if (n == 0 || (n < 0 && errno != EAGAIN)) master_eof_ = true;
            break;
        }
    }
    reap_if_ended();
}

void PtySession::take_output() {
    pump(0);
}

bool PtySession::ended() const {
    return status_.has_value() && master_eof_;
}

bool PtySession::wait_until(const Predicate& pred, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    take_output();
    for (;;) {
        if (pred(*this)) return true;
        if (ended()) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pump(static_cast<int>(left.count()));
    }
}

std::optional<ExitStatus> PtySession::wait_exit(std::chrono::milliseconds deadline) {
    wait_until([](const PtySession& s) { return s.ended(); }, deadline);
    return status_;
}

void PtySession::write_all(int fd, std::string_view bytes) {
    auto end = std::chrono::steady_clock::now() + DefaultDeadline;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return; // the program has gone: nobody reads it
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the program takes no input");
        pump(20);
    }
}

void PtySession::send(std::string_view bytes) {
    write_all(master_, bytes);
}

void PtySession::send_stdin(std::string_view bytes) {
    if (stdin_pipe_ < 0) throw std::logic_error("standard input is no pipe of ours");
    // A program that has ended must not take the test process down with it.
    ::signal(SIGPIPE, SIG_IGN);
    write_all(stdin_pipe_, bytes);
}

void PtySession::close_stdin() {
    if (stdin_pipe_ >= 0) ::close(stdin_pipe_);
    stdin_pipe_ = -1;
}

void PtySession::resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    take_output(); // what was written for the old size is shown at the old size
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
}

std::string PtySession::row_raw(int r) const {
    if (r < 1 || r > rows_) throw std::out_of_range("no such row");
    return cells_text(cols_, [&](int c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
        return cell;
    });
}

std::string PtySession::row(int r) const {
    return trim_right(row_raw(r));
}

std::vector<std::string> PtySession::screen() const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows_; ++r) out.push_back(row(r));
    return out;
}

int PtySession::find_row(const std::function<bool(const std::string&)>& pred, int from) const {
    for (int r = std::max(from, 1); r <= rows_; ++r)
        if (pred(row(r))) return r;
    return 0;
}

CellInfo PtySession::cell(int r, int c) const {
    if (r < 1 || r > rows_ || c < 1 || c > cols_) throw std::out_of_range("no such cell");
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &vc);
    CellInfo out;
    out.text = cells_text(1, [&](int) { return vc; });
    out.bold = vc.attrs.bold;
    out.underline = vc.attrs.underline != 0;
    out.blink = vc.attrs.blink;
    out.reverse = vc.attrs.reverse;
    auto colour = [](const VTermColor& col, bool is_default) {
        if (is_default) return CellInfo::DefaultColour;
        if (VTERM_COLOR_IS_INDEXED(&col)) return static_cast<int>(col.indexed.idx);
        return CellInfo::RgbColour;
    };
    out.fg = colour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg));
    out.bg = colour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg));
    return out;
}

CursorState PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1, visible_, shape_, blink_};
}

std::string PtySession::dump() const {
    std::ostringstream os;
    os << "screen " << rows_ << "x" << cols_ << ":\n";
    for (int r = 1; r <= rows_; ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d", r);
        os << num << "|" << row(r) << "\n";
    }
    CursorState c = cursor();
    os << "cursor row " << c.row << " col " << c.col << (c.visible ? " visible" : " hidden")
       << " shape " << c.shape << "\n";
    if (status_)
        os << "program ended: " << *status_ << "\n";
    else
        os << "program still running\n";
    // The end of what it wrote, escaped, for when the screen alone does not explain it.
    constexpr std::size_t Tail = 240;
    std::string_view tail(output_);
    if (tail.size() > Tail) tail.remove_prefix(tail.size() - Tail);
    os << "last bytes written: \"";
    for (char ch : tail) {
        auto u = static_cast<unsigned char>(ch);
        if (u == '\\' || u == '"') {
            os << '\\' << ch;
        } else if (u < 32 || u == 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            os << esc;
        } else {
            os << ch;
        }
    }
    os << "\"\n";
    return os.str();
}

termios PtySession::current_termios() const {
    termios t{};
    ::tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return t;
}

} // namespace e2e
