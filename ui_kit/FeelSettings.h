#pragma once

namespace orvan::ui
{
/** How one control steps, drags and snaps. Copied by value; every control
    holds its own and its owner replaces it as a whole. */
struct FeelSettings
{
    enum StepMode
    {
        linearSteps = 0, // step and fineStep are fractions of the travel
        absoluteSteps = 1, // steps of value units on a grid through origin
        logarithmicSteps = 2, // each step multiplies by step on a grid through origin
    };

    int stepMode = linearSteps;
    double step = 0.05;
    double fineStep = 0.01;
    double origin = 0.0;
    double fineDragScale = 0.1;
    double snapInterval = 0.0;
    double snapTolerance = 0.15;
    double detentValue = 0.0;
    double detentTolerance = 0.0;
    bool resetEnabled = true;
    double defaultValue = 0.0;
};
} // namespace orvan::ui
