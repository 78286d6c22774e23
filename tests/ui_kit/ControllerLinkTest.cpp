/*
 * Checks how a control is tied to a plug-in parameter: its id is stored as a property on the
 * component, and a search up the parents finds the one that can learn a controller. The toggle
 * test binds a button to a real processor's parameter and follows values both ways.
 */
#include "ui_kit/ControllerLink.h"

#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvan::ui;

struct Learner : juce::Component, ControllerContext
{
    void learnController (const juce::String& id) override { learned.add (id); }
    juce::StringArray learned;
};

TEST (ControllerLink, ContextIsTheNearestLearningParent)
{
    // outer holds middle, middle holds inner and inner holds control, so the search from inner has
    // to pass the plain middle to reach outer.
    Learner outer, inner;
    juce::Component middle, control;
    outer.addChildComponent (middle);
    middle.addChildComponent (inner);
    inner.addChildComponent (control);

    EXPECT_EQ (findControllerContext (control), &inner);
    EXPECT_EQ (findControllerContext (inner), &outer); // never the component itself
    EXPECT_EQ (findControllerContext (outer), nullptr);

    juce::Component loose;
    EXPECT_EQ (findControllerContext (loose), nullptr);
}

TEST (ControllerLink, PropertyNamesTheParameter)
{
    juce::Component control;
    EXPECT_TRUE (getControllerParameter (control).isEmpty());
    setControllerParameter (control, "mix");
    EXPECT_EQ (control.getProperties()["tarvel.controller.parameter"].toString(), "mix");
    EXPECT_EQ (getControllerParameter (control), "mix");
}

TEST (ControllerLink, AttachToggleBindsAndMarksTheButton)
{
    VelmoraAudioProcessor processor;
    const auto id = velmora::bandParameterId (0, "solo");
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr);

    juce::ToggleButton button;
    // Set before attaching, so that a checked button can only come from the attachment reading the
    // parameter.
    parameter->setValueNotifyingHost (1.0f);
    auto attachment = attachToggle (processor.parameters, id, button);

    ASSERT_NE (attachment, nullptr);
    EXPECT_EQ (getControllerParameter (button), id);
    EXPECT_TRUE (button.getToggleState()); // the current value arrives at once

    // triggerClick posts a message instead of clicking at once, so the loop must run before the
    // parameter changes.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_LT (parameter->getValue(), 0.5f);

    // An unknown id gives no attachment, yet the button is still marked with it.
    juce::ToggleButton unbound;
    EXPECT_EQ (attachToggle (processor.parameters, "noSuchParameter", unbound), nullptr);
    EXPECT_EQ (getControllerParameter (unbound), "noSuchParameter");
}

TEST (ControllerLink, TitleAndDescription)
{
    juce::Component c;
    setTitleAndDescription (c, "Mix", "Dry against wet");
    EXPECT_EQ (c.getTitle(), "Mix");
    EXPECT_EQ (c.getDescription(), "Dry against wet");

    setTitleAndDescription (c, "Mix 2", {});
    EXPECT_EQ (c.getTitle(), "Mix 2");
    EXPECT_EQ (c.getDescription(), "Dry against wet"); // an empty description leaves the old one
}
} // namespace
