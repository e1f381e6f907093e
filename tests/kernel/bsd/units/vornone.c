/*
 * vornone: a module with a version and nothing else.
 */
#include "vorn_bsd.h"

static int
vornone_modevent(module_t mod, int type, void *data)
{

	return (0);
}

static moduledata_t vornone_mod = {
	"vornone",
	vornone_modevent,
	NULL
};

DECLARE_MODULE(vornone, vornone_mod, SI_SUB_DRIVERS, SI_ORDER_MIDDLE);
MODULE_VERSION(vornone, 1);
