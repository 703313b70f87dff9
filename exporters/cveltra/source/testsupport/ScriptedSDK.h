#pragma once

// A scripted SDK library for the in-host render's tests (ScriptedSDK.cpp, built as
// libscripted_sdk.so in build/test_stubs/scripted): the four entries of libveltra_sdk.so and only the
// objects an in-host render makes. Its render clock advances by a scripted step at each poll of
// the message queue and its samples per pixel grow with it; it records the render time of every
// tone-mapping run, can refuse or fail on request, and counts the objects it has made and not
// yet seen destroyed. A test reaches these controls through the loaded library.

#include <cstdint>

enum ScriptedSDKFailure : int32_t
{
	SCRIPTED_NO_FAILURE = 0,
	SCRIPTED_TONE_MAPPER_REFUSES = 1,  // the tone mapper's update gives "scripted tone mapping refused"
	SCRIPTED_RENDERER_REFUSES = 2,     // initialiseWithScene gives 1
	SCRIPTED_ERROR_WHILE_RENDERING = 3, // an error message "scripted render failure" at poll errorAtPoll
	// At poll errorAtPoll, in order: a log "scripted log", an update done, a realtime error
	// "scripted realtime failure", an error "scripted render failure".
	SCRIPTED_MESSAGES_WHILE_RENDERING = 4
};

struct ScriptedSDKScript
{
	double secondsPerPoll = 1;           // the render clock's step at each poll once rendering started
	double samplesPerPixelPerSecond = 1; // samples per pixel (and in the region) := this x render time
	int32_t failure = SCRIPTED_NO_FAILURE;
	int32_t errorAtPoll = 3;
};

extern "C"
{
// Replaces the script and forgets the recorded tone mappings.
typedef void (*ScriptedSDKSetScriptFunc)(const ScriptedSDKScript* script);
// Objects made by the library and not destroyed yet (messages included).
typedef int64_t (*ScriptedSDKLiveObjectsFunc)();
// The render times of the tone-mapping runs started since the script was set, up to max of them
// into times_out; the result is their number.
typedef int32_t (*ScriptedSDKToneMappingsFunc)(double* times_out, int32_t max);
}
