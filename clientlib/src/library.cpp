// The shared client library: everything comes from the core archive linked in whole.
#include "avclient/cavclient.h"
