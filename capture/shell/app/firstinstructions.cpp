// harvestor's very first instructions, on x86_64. The program needs the loader before any code of
// its own runs: the loader maps the C library and relocates it, and the library sets itself up,
// which takes a millisecond or more on a busy machine. A SIGTERM, SIGINT or SIGHUP sent meanwhile
// (a service manager stopping the program it has just started) would end it by the default action.
//
// So harvestor is this small file, linked statically and without the C library: the kernel starts
// it at _start, whose first instructions block the three signals with the raw system call. It then
// replaces itself (execve, same process) with the program proper, "harvestor.bin" beside it. The
// signal mask survives the exec, and the program lets the signals through once its handler is in
// place, so one sent at any moment after the first instruction ends the program in order.
//
// The program is run through "libexec/harvestor", a link to "../harvestor.bin": the kernel names a
// process after the last part of the path it was started by, so its name stays "harvestor" (ps,
// /proc/<pid>/comm), while the file it runs is harvestor.bin beside this one (its folder is the
// program's folder). Its arguments and environment are passed on unchanged, and the pid stays.
// Without the link, harvestor.bin is run directly.
//
// Nothing here may use the C library, thread-local storage or the stack protector: none is set up.

namespace {

constexpr long kSysWrite = 1;
constexpr long kSysReadlink = 89;
constexpr long kSysExecve = 59;
constexpr long kSysExitGroup = 231;
constexpr long kPathMax = 4096;

long sys3(long number, long a, long b, long c)
{
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

long length(const char* text)
{
    long n = 0;
    while (text[n])
        ++n;
    return n;
}

// Appends text at to[at...] (no further than the end); the new end, or -1 when it does not fit.
long append(char* to, long at, long size, const char* text)
{
    for (long i = 0; text[i]; ++i) {
        if (at + 1 >= size)
            return -1;
        to[at++] = text[i];
    }
    to[at] = '\0';
    return at;
}

void say(const char* text)
{
    sys3(kSysWrite, 2, long(text), length(text));
}

[[noreturn]] void end(int status)
{
    for (;;)
        sys3(kSysExitGroup, status, 0, 0);
}

}  // namespace

extern "C" [[noreturn]] __attribute__((used)) void harvestorAfterFirstInstructions(long* stack)
{
    const long argc = stack[0];
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** envp = argv + argc + 1;

    // The program's folder, from the file the kernel started.
    char path[kPathMax];
    const long n = sys3(kSysReadlink, long("/proc/self/exe"), long(path), kPathMax - 64);
    long folder = -1;
    for (long i = 0; i < n; ++i)
        if (path[i] == '/')
            folder = i;
    if (n <= 0 || folder < 0) {
        say("harvestor: cannot find its own folder\n");
        end(127);
    }
    long at = folder + 1;
    path[at] = '\0';
    long linked = append(path, at, kPathMax, "libexec/harvestor");
    if (linked > 0)
        sys3(kSysExecve, long(path), long(argv), long(envp));
    // No link (or no such folder): the program itself, under its own name.
    path[at] = '\0';
    if (append(path, at, kPathMax, "harvestor.bin") > 0)
        sys3(kSysExecve, long(path), long(argv), long(envp));
    say("harvestor: cannot start ");
    say(path);
    say("\n");
    end(127);
}

// The kernel enters here with the stack holding argc, argv, the environment and the auxiliary
// vector. The set blocked is SIGHUP (1), SIGINT (2) and SIGTERM (15): bits 0, 1 and 14.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    pushq $0x4003
    movl $14, %eax
    xorl %edi, %edi
    movq %rsp, %rsi
    xorl %edx, %edx
    movl $8, %r10d
    syscall
    popq %rax
    xorl %ebp, %ebp
    movq %rsp, %rdi
    call harvestorAfterFirstInstructions
    hlt
    .size _start, .-_start
)");
