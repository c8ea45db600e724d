#include "app/AppStateError.h"
