#pragma once

// For tests: a render node driven by the test, the node's end of the conversation with a
// render master, keeping what it got.

#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "core/Exception.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct FakeSlaveFileAnswer
{
	uint32_t code = 0;
	std::string bytes;
};

struct FakeSlave
{
	typedef NetworkProtocol::FileRequestEntry FileRequestEntry;

	// Set up before run.
	int32_t version = NetworkProtocol::PROTOCOL_VERSION;
	std::string secret; // proved before the hello when set
	std::string description = "fake node";
	bool haveScene = false;
	std::vector<FileRequestEntry> initialRequest;
	std::vector<FileRequestEntry> updateRequest; // after each batch
	NetworkProtocol::FrameHeader frame;          // sent for the first frame request; then empty frames
	bool frameEveryRequest = false;              // sent for every frame request
	NetworkProtocol::FrameSizes frameSizes;
	std::vector<float> frameFloats;              // front data, then region data
	bool sendRawSizesOnly = false;               // sizes without the floats (a frame never sent whole)
	double connectBound_s = 0.0;                 // keep trying to connect this long (a master still starting)
	// When set, the node gives up with this text (NODE_FAILED): in place of its initial file
	// request, or once past it when giveUpWhenSettled.
	std::string giveUpText;
	bool giveUpWhenSettled = false;
	// Called once the scene information (and the scene, when asked for) has come, before the
	// initial files are asked for: may set initialRequest from what came.
	std::function<void(FakeSlave&)> onScene;
	// Called with every code of the master's steady state, before it is answered.
	std::function<void(int32_t code)> onMasterMessage;

	// Results.
	int32_t versionAnswer = -1;
	NetworkProtocol::SceneInformation scene;
	std::string sceneBytes;
	std::vector<FakeSlaveFileAnswer> initialAnswers;
	std::vector<NetworkProtocol::UpdateBatch> batches;
	std::vector<std::vector<FakeSlaveFileAnswer>> updateAnswers;
	std::vector<int32_t> codes; // master messages of the steady state
	std::string failure;
	std::atomic<bool> settled{ false }; // past the initial file exchange
	std::atomic<int> framesSent{ 0 };   // with data
	std::atomic<int> framesAnswered{ 0 };
	std::atomic<int> batchesServed{ 0 };
	std::atomic<bool> failed{ false };

	std::vector<FakeSlaveFileAnswer> exchangeFiles(MySocket& s, const std::vector<FileRequestEntry>& request)
	{
		NetworkProtocol::writeGetFilesRequest(s, request);
		std::vector<FakeSlaveFileAnswer> answers;
		for(size_t i = 0; i < request.size(); ++i)
		{
			FakeSlaveFileAnswer a;
			a.code = s.readUInt32();
			if(a.code == NetworkProtocol::FILE_FOLLOWS)
			{
				a.bytes.resize(s.readUInt64());
				s.readData(a.bytes.data(), a.bytes.size());
			}
			answers.push_back(a);
		}
		return answers;
	}

	void giveUp(MySocket& s)
	{
		s.writeInt32(NetworkProtocol::NODE_FAILED);
		NetworkProtocol::writeString(s, giveUpText);
		s.waitForGracefulDisconnect(); // the master closes
	}

	MySocketRef connect(int32_t port)
	{
		const auto start = std::chrono::steady_clock::now();
		for(;;)
		{
			try
			{
				MySocketRef s = new MySocket("127.0.0.1", port);
				// A fake node whose test gave up on it early must not wait on its master for ever:
				// the test's end then waits on the node, and the failure would show as a hang.
				s->setTimeLimit(120);
				return s;
			}
			catch(MySocketExcep&)
			{
				if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > connectBound_s)
					throw;
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			}
		}
	}

	void run(int32_t port)
	{
		using namespace NetworkProtocol;
		try
		{
			MySocketRef s = connect(port);
			if(!secret.empty())
				proveSecretAsNode(*s, secret);
			s->writeInt32(HELLO);
			const int32_t hello = s->readInt32();
			if(hello == MASTER_FULL)
				throw MySocketExcep("Master full: " + s->readNullTermString(MAX_DESCRIPTION_LENGTH));
			if(hello != HELLO)
				throw MySocketExcep("Invalid hello response");
			s->writeInt32(version);
			versionAnswer = s->readInt32();
			if(versionAnswer != 0)
			{
				s->ungracefulShutdown();
				return;
			}
			writeString(*s, description);
			scene = readSceneInformation(*s);
			s->writeInt32(haveScene ? 1 : 0);
			if(!haveScene)
			{
				sceneBytes.resize(s->readUInt64());
				s->readData(sceneBytes.data(), sceneBytes.size());
			}
			if(onScene)
				onScene(*this);
			if(!giveUpText.empty() && !giveUpWhenSettled)
			{
				giveUp(*s);
				return;
			}
			initialAnswers = exchangeFiles(*s, initialRequest);
			settled = true;
			if(!giveUpText.empty())
			{
				giveUp(*s);
				return;
			}

			bool frame_sent = false;
			for(;;)
			{
				const int32_t code = s->readInt32();
				codes.push_back(code);
				if(onMasterMessage)
					onMasterMessage(code);
				if(code == DISCONNECT)
					break;
				if(code == NODE_UPDATES)
				{
					batches.push_back(readUpdateBatchBody(*s));
					updateAnswers.push_back(exchangeFiles(*s, updateRequest));
					++batchesServed;
				}
				else if(code == FRAME_REQUEST)
				{
					if((frame_sent && !frameEveryRequest) || !frame.hasData())
						writeFrameHeader(*s, FrameHeader());
					else
					{
						writeFrameHeader(*s, frame);
						writeFrameSizes(*s, frameSizes);
						if(sendRawSizesOnly)
						{
							s->readInt32(); // the master ends the connection
							return;
						}
						s->writeData(frameFloats.data(), frameFloats.size() * sizeof(float));
						++framesSent;
					}
					frame_sent = true;
					++framesAnswered;
				}
			}
		}
		catch(Veltra::Exception& e)
		{
			failure = e.what();
			failed = true;
		}
	}
};
