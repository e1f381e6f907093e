/*
 * The multiprocessor globals, defined here as a multiprocessor unit defines
 * them: they take the place of the kernel's own, which the bridge fills in
 * at start-up.
 */
#include "vorn_bsd.h"

int mp_ncpus;
u_int mp_maxid;

int	vornsmp_ncpus(void);
u_int	vornsmp_maxid(void);

/* What this unit sees in them. */
int
vornsmp_ncpus(void)
{

	return (mp_ncpus);
}

u_int
vornsmp_maxid(void)
{

	return (mp_maxid);
}
