#pragma once

// The shell's editor window. The parts it owns are nested classes, each in its own file pair.
class TolvoEditor
{
public:
    class Bar;
};
