#pragma once

#include "plugin/PluginProcessor.h"

#include <string>

/** Empty when every parameter's live value is finite and inside its range, with a choice or a
    switch on one of its own steps; otherwise a description of the first parameter that is not. */
std::string findParameterOutOfRange (RoadflareProcessor& processor);
