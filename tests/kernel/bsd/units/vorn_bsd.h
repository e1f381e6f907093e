/*
 * The little of a FreeBSD kernel environment the test units need, written
 * for this tree: a few types, linker sets, and the module and start-up
 * declarations. The sets are laid out as FreeBSD's own macros lay them out:
 * each entry is a pointer to a record, placed in the section set_NAME, and
 * the linker brackets the section with __start_set_NAME and __stop_set_NAME.
 * The macros take FreeBSD's names and arguments, so the units read as
 * FreeBSD units do; the records they make are what the kernel's linker-set
 * report reads.
 *
 * Compiled freestanding without any system header (-nostdinc).
 */
#ifndef _VORN_BSD_H_
#define _VORN_BSD_H_

typedef unsigned long size_t;
typedef unsigned int u_int;
typedef unsigned char u_char;

#define NULL ((void *)0)

#define __VORN_STRING(x) #x
#define __VORN_XSTRING(x) __VORN_STRING(x)

/*
 * One entry of a linker set: a pointer to sym in section set_NAME, kept
 * although nothing refers to it. DATA_SET's pointers are constant;
 * DATA_WSET's may be rewritten (FreeBSD sorts its start-up set in place).
 */
#define __VORN_MAKE_SET(set, sym, qual)                                       \
	static void const *qual __set_##set##_sym_##sym                       \
	    __attribute__((__section__("set_" #set), __used__,                \
		__aligned__(sizeof(void *)))) = &(sym)
#define DATA_SET(set, sym)	__VORN_MAKE_SET(set, sym, const)
#define DATA_WSET(set, sym)	__VORN_MAKE_SET(set, sym, )

/* Start-up routines: set sysinit_set. */
#define SI_SUB_DRIVERS		0x3100000
#define SI_SUB_CONFIGURE	0x3800000
#define SI_ORDER_FIRST		0x0000000
#define SI_ORDER_MIDDLE		0x1000000
#define SI_ORDER_ANY		0xfffffff

typedef void (*sysinit_cfunc_t)(const void *);

struct sysinit {
	int		subsystem;	/* subsystem identifier */
	int		order;		/* order within the subsystem */
	void		*next;		/* list link, filled when sorted */
	sysinit_cfunc_t	func;		/* routine */
	const void	*udata;		/* its argument */
};

#define SYSINIT(uniquifier, subsystem, order, func, ident)                    \
	static struct sysinit uniquifier##_sys_init = {                       \
		(subsystem), (order), NULL, (sysinit_cfunc_t)(func),          \
		(const void *)(ident)                                         \
	};                                                                    \
	DATA_WSET(sysinit_set, uniquifier##_sys_init)

/* Module metadata: set modmetadata_set. */
#define MDT_DEPEND		1	/* argument is a module name */
#define MDT_MODULE		2	/* argument is the module's name */
#define MDT_VERSION		3	/* argument is the module's version */
#define MDT_STRUCT_VERSION	1

struct mod_metadata {
	int		md_version;	/* structure version, MDT_STRUCT_VERSION */
	int		md_type;	/* MDT_* */
	const void	*md_data;	/* type-specific data */
	const char	*md_cval;	/* common string label */
};

struct mod_depend {
	int	md_ver_minimum;
	int	md_ver_preferred;
	int	md_ver_maximum;
};

struct mod_version {
	int	mv_version;
};

typedef struct module *module_t;
typedef int (*modeventhand_t)(module_t, int, void *);

typedef struct moduledata {
	const char	*name;		/* module name */
	modeventhand_t	evhand;		/* event handler */
	void		*priv;		/* extra data */
} moduledata_t;

#define MODULE_METADATA(uniquifier, type, data, cval)                         \
	static struct mod_metadata _mod_metadata##uniquifier = {              \
		MDT_STRUCT_VERSION, (type), (data), (cval)                    \
	};                                                                    \
	DATA_SET(modmetadata_set, _mod_metadata##uniquifier)

#define MODULE_DEPEND(module, mdepend, vmin, vpref, vmax)                     \
	static struct mod_depend _##module##_depend_on_##mdepend = {          \
		(vmin), (vpref), (vmax)                                       \
	};                                                                    \
	MODULE_METADATA(_md_##module##_on_##mdepend, MDT_DEPEND,              \
	    &_##module##_depend_on_##mdepend, #mdepend)

#define MODULE_VERSION(module, version)                                       \
	static struct mod_version _##module##_version = { (version) };        \
	MODULE_METADATA(_##module##_version, MDT_VERSION,                     \
	    &_##module##_version, #module)

/* The kernel version a module is built for, and the newest it accepts. */
#define __VORN_KERNEL_VERSION	1400000
#define __VORN_KERNEL_MAXVER	1499999

/*
 * A module: its dependency on the kernel, its own record and the start-up
 * routine that registers it (the kernel's module_register_init, which this
 * kernel never runs).
 */
void module_register_init(const void *data);

#define DECLARE_MODULE(name, data, sub, order)                                \
	MODULE_DEPEND(name, kernel, __VORN_KERNEL_VERSION,                    \
	    __VORN_KERNEL_VERSION, __VORN_KERNEL_MAXVER);                     \
	MODULE_METADATA(_md_##name, MDT_MODULE, &data, __VORN_XSTRING(name)); \
	SYSINIT(name##module, sub, order, module_register_init, &data);      \
	struct __hack

/* What the kernel provides and these units use. */
extern int hz;
extern int bootverbose;
void	 cnputs(const char *s);
void	*memcpy(void *dst, const void *src, size_t len);
void	*memmove(void *dst, const void *src, size_t len);
void	*memset(void *b, int c, size_t len);
int	 memcmp(const void *b1, const void *b2, size_t len);
void	 explicit_bzero(void *b, size_t len);

#endif /* !_VORN_BSD_H_ */
