/* Runs a command with its output thrown away and prints, from wait4(): exit status, wall
   seconds, user seconds, system seconds, peak RSS KiB, minor page faults. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t p = fork();
  if (p == 0) {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(fd, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int st = 0;
  struct rusage ru;
  if (p < 0 || wait4(p, &st, 0, &ru) < 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%d %.6f %.6f %.6f %ld %ld\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1,
         (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
         ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
         ru.ru_maxrss, ru.ru_minflt);
  return 0;
}
