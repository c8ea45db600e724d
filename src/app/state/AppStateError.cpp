#include "app/state/AppStateError.h"
