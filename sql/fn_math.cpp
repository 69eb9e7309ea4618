// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_abs)
NERITA_SQL_STUB(fn_acos)
NERITA_SQL_STUB(fn_asin)
NERITA_SQL_STUB(fn_atan)
NERITA_SQL_STUB(fn_ceil)
NERITA_SQL_STUB(fn_cos)
NERITA_SQL_STUB(fn_cot)
NERITA_SQL_STUB(fn_degrees)
NERITA_SQL_STUB(fn_exp)
NERITA_SQL_STUB(fn_floor)
NERITA_SQL_STUB(fn_ln)
NERITA_SQL_STUB(fn_log2)
NERITA_SQL_STUB(fn_log10)
NERITA_SQL_STUB(fn_radians)
NERITA_SQL_STUB(fn_round)
NERITA_SQL_STUB(fn_sign)
NERITA_SQL_STUB(fn_sin)
NERITA_SQL_STUB(fn_sqrt)
NERITA_SQL_STUB(fn_tan)
NERITA_SQL_STUB(fn_log)
NERITA_SQL_STUB(fn_pow)
NERITA_SQL_STUB(fn_pi)
NERITA_SQL_STUB(fn_variance_step)
NERITA_SQL_STUB_FINAL(fn_stddev_pop_final)
NERITA_SQL_STUB_FINAL(fn_stddev_samp_final)
NERITA_SQL_STUB_FINAL(fn_var_pop_final)
NERITA_SQL_STUB_FINAL(fn_var_samp_final)

}  // namespace nerita::sql
