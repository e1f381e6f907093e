/* errno.h: the error indicator. The numbers are the ones the kernel returns
 * negated from system calls. Programs are single-threaded, so errno is one
 * variable, shared by the program and its libraries. */
#ifndef VORN_ERRNO_H
#define VORN_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

extern int errno;

#define ENOENT 2
#define EAGAIN 11
#define ENOMEM 12
#define EFAULT 14
#define EINVAL 22
#define EDOM 33
#define ERANGE 34
#define ENOSYS 38

#ifdef __cplusplus
}
#endif

#endif
