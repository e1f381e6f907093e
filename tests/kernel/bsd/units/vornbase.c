/*
 * vornbase: a module that others depend on, with a start-up routine of its
 * own besides the one that registers it.
 */
#include "vorn_bsd.h"

static int
vornbase_modevent(module_t mod, int type, void *data)
{

	return (0);
}

static moduledata_t vornbase_mod = {
	"vornbase",
	vornbase_modevent,
	NULL
};

DECLARE_MODULE(vornbase, vornbase_mod, SI_SUB_DRIVERS, SI_ORDER_FIRST);
MODULE_VERSION(vornbase, 1);

static char vornbase_label[16];

/* Never run by this kernel; it keeps the string routines referenced. */
static void
vornbase_start(const void *arg)
{
	char scratch[sizeof(vornbase_label)];

	memset(vornbase_label, 0, sizeof(vornbase_label));
	memcpy(vornbase_label, "vornbase", 8);
	memmove(vornbase_label + 1, vornbase_label, 8);
	memcpy(scratch, vornbase_label, sizeof(scratch));
	if (bootverbose && memcmp(scratch, vornbase_label, sizeof(scratch)) == 0)
		cnputs("vornbase: started\n");
	explicit_bzero(scratch, sizeof(scratch));
}
SYSINIT(vornbase_start, SI_SUB_CONFIGURE, SI_ORDER_ANY, vornbase_start, NULL);
