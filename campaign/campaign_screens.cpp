#include "campaign/shop_screen.h"
