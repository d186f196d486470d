#include "scripted_port.h"
