#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace velmora::test
{
/** Records what a host sees of one parameter: gesture begins and ends and
    value changes, in order. A hook can act inside any of those calls, as a
    host's callback might. */
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    enum Event
    {
        begin,
        set,
        end
    };

    explicit ParameterRecorder (juce::AudioProcessorParameter& p)
        : parameter (p) { parameter.addListener (this); }
    ~ParameterRecorder() override { parameter.removeListener (this); }

    int count (Event e) const
    {
        int n = 0;
        for (auto event : events)
            n += event == e ? 1 : 0;
        return n;
    }

    /** True when the events form well-nested gestures: begin, sets, end, ... */
    bool gesturesAreBalanced() const
    {
        bool open = false;
        for (auto event : events)
        {
            if (event == begin && open)
                return false;
            if (event == end && ! open)
                return false;
            if (event != set)
                open = event == begin;
        }
        return ! open;
    }

    void clear() { events.clear(); }

    std::vector<Event> events;
    std::function<void (Event)> onEvent;

private:
    void parameterValueChanged (int, float) override { record (set); }
    void parameterGestureChanged (int, bool starting) override { record (starting ? begin : end); }

    void record (Event e)
    {
        events.push_back (e);
        if (onEvent)
            onEvent (e);
    }

    juce::AudioProcessorParameter& parameter;
};
} // namespace velmora::test
