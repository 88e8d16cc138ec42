// The least a program can do before its first question: run the listing command as the
// program runs it (vfork and execve of /bin/sh -c, its output through a pipe, COLUMNS=80),
// copy the output to the terminal, print "Filename ? " and wait for a key. The scale table
// shows its time beside the program's, and the memory figures its peak: what starting any
// program on top of the listing costs.
// Usage: bench_listing_floor COMMAND
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    ::setenv("COLUMNS", "80", 1);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return 1;
    char sh[] = "sh", c[] = "-c";
    char* args[] = {sh, c, argv[1], nullptr};
    pid_t pid = ::vfork();
    if (pid == 0) {
        // The copies on the standard streams are not close-on-exec; the pipe's ends are.
        if (::dup2(ends[1], STDOUT_FILENO) >= 0 && ::dup2(ends[1], STDERR_FILENO) >= 0)
            ::execve("/bin/sh", args, environ);
        ::_exit(127);
    }
    if (pid < 0) return 1;
    ::close(ends[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
        if (::write(STDOUT_FILENO, buf, static_cast<std::size_t>(n)) != n) return 1;
    ::waitpid(pid, nullptr, 0);
    const char question[] = "Filename ? ";
    if (::write(STDOUT_FILENO, question, std::strlen(question)) < 0) return 1;
    char key = 0;
    return ::read(STDIN_FILENO, &key, 1) < 0 ? 1 : 0;
}
