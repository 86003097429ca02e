// Everything the program takes from the platform layer, in one include.
#pragma once

#include "Application.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Errors.h"
#include "FileStream.h"
#include "Routines.h"
#include "Shell.h"
#include "Worker.h"
