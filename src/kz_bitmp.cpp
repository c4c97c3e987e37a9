#include "kz_bitmp.h"
