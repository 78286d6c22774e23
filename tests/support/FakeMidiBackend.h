#pragma once

#include "midi_learn/MidiDeviceBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace velmora::test
{
/** MIDI inputs a test plugs in and pulls out. */
struct FakeBackend : tarvel::midi::MidiDeviceBackend
{
    struct Input : tarvel::midi::MidiInputHandle
    {
        Input (FakeBackend& b, juce::MidiInputCallback& c) : backend (b), callback (c) { backend.live = this; }
        ~Input() override
        {
            if (backend.live == this)
                backend.live = nullptr;
        }
        void start() override { started = true; }
        void stop() override
        {
            if (started && backend.whileStopping)
                backend.whileStopping (*this);
            started = false;
        }
        FakeBackend& backend;
        juce::MidiInputCallback& callback;
        bool started = false;
    };

    juce::Array<juce::MidiDeviceInfo> listInputs() override
    {
        ++listCalls;
        return devices;
    }

    std::unique_ptr<tarvel::midi::MidiInputHandle> open (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        ++opens;
        for (const auto& d : devices)
            if (d.identifier == identifier)
                return std::make_unique<Input> (*this, callback);
        return {};
    }

    void plugIn (const char* name, const char* identifier) { devices.add ({ name, identifier }); }
    void pullOut (const char* identifier)
    {
        for (int i = devices.size(); --i >= 0;)
            if (devices[i].identifier == identifier)
                devices.remove (i);
    }

    /** A control change from the open input, on a thread of its own as JUCE's MIDI thread. */
    void send (int channel, int cc, int value)
    {
        ASSERT_NE (live, nullptr);
        ASSERT_TRUE (live->started);
        auto& callback = live->callback;
        std::thread ([&callback, channel, cc, value] { callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, cc, value)); }).join();
    }

    juce::Array<juce::MidiDeviceInfo> devices;
    /** Runs inside an open input's stop, as a driver's close would: it may still deliver, or take its time. */
    std::function<void (Input&)> whileStopping;
    Input* live = nullptr;
    int listCalls = 0, opens = 0;
};

} // namespace velmora::test
