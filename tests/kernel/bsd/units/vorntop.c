/*
 * vorntop: a module that depends on vornbase.
 */
#include "vorn_bsd.h"

static int
vorntop_modevent(module_t mod, int type, void *data)
{

	return (0);
}

static moduledata_t vorntop_mod = {
	"vorntop",
	vorntop_modevent,
	NULL
};

DECLARE_MODULE(vorntop, vorntop_mod, SI_SUB_DRIVERS, SI_ORDER_ANY);
MODULE_VERSION(vorntop, 1);
MODULE_DEPEND(vorntop, vornbase, 1, 1, 1);
