// CPU stand-in of CUDA streams, events and kernel launches: asynchronous work is queued per
// stream and runs only at a synchronisation, so a missing synchronisation shows in tests.
#include <cuda_runtime_api.h>

#include <exception>
#include <string>

#include "cuda/CudaCpuDeviceHooks.h"
#include "tests/cuda_cpu/CudaCpuState.h"

using namespace cudacpu::internal;

namespace {

// The launch whose threads run on this host thread, if any: faults stop it.
struct ActiveLaunch {
    std::string kernel;
    cudaError_t error = cudaSuccess;
};
thread_local ActiveLaunch* tlActiveLaunch = nullptr;

bool validConfiguration(dim3 grid, dim3 block) {
    if (grid.x < 1 || grid.x > 0x7fffffffu || grid.y < 1 || grid.y > 65535 || grid.z < 1 || grid.z > 65535) return false;
    if (block.x < 1 || block.y < 1 || block.z < 1 || block.x > 1024 || block.y > 1024 || block.z > 64) return false;
    return static_cast<unsigned long long>(block.x) * block.y * block.z <= 1024;
}

cudaError_t launchFaultDue(const std::string& name) {
    auto it = state().launchFaults.find(name);
    if (it == state().launchFaults.end()) return cudaSuccess;
    cudaError_t result = cudaSuccess;
    for (Injection& inj : it->second) {
        if (inj.remaining < 0) continue;
        if (inj.remaining == 0 && result == cudaSuccess) result = inj.error;
        --inj.remaining;
    }
    return result;
}

cudaError_t runGrid(const std::string& kernel, dim3 grid, dim3 block, const cudacpu::device::ThreadBody& body) {
    ActiveLaunch active{kernel};
    ActiveLaunch* outer = tlActiveLaunch;
    tlActiveLaunch = &active;
    cudacpu::device::ThreadPosition p{};
    p.gridDim = grid;
    p.blockDim = block;
    auto runAll = [&] {
        for (unsigned bz = 0; bz < grid.z; ++bz)
            for (unsigned by = 0; by < grid.y; ++by)
                for (unsigned bx = 0; bx < grid.x; ++bx)
                    for (unsigned tz = 0; tz < block.z; ++tz)
                        for (unsigned ty = 0; ty < block.y; ++ty)
                            for (unsigned tx = 0; tx < block.x; ++tx) {
                                p.blockIdx = uint3{bx, by, bz};
                                p.threadIdx = uint3{tx, ty, tz};
                                body(p);
                                if (active.error != cudaSuccess) return;  // a fault stops the grid
                            }
    };
    try {
        runAll();
    } catch (const std::exception& e) {
        raiseFault(cudaErrorLaunchFailure, format("threw an exception: %s", e.what()));
    } catch (...) {
        raiseFault(cudaErrorLaunchFailure, "threw an exception");
    }
    tlActiveLaunch = outer;
    return active.error;
}

EventObject* findEvent(cudaEvent_t event) {
    auto it = state().events.find(fromHandle(event));
    return it == state().events.end() ? nullptr : &it->second;
}

}  // namespace

namespace cudacpu {
namespace internal {

void raiseFault(cudaError_t error, const std::string& message) {
    if (tlActiveLaunch) {
        if (tlActiveLaunch->error != cudaSuccess) return;  // the launch already stopped
        tlActiveLaunch->error = error;
        state().faults.push_back("kernel " + tlActiveLaunch->kernel + ": " + message);
        return;
    }
    state().faults.push_back(message);
}

}  // namespace internal

namespace device {

cudaError_t launchKernel(const char* kernelName, dim3 grid, dim3 block, cudaStream_t stream, ThreadBody body) {
    Lock lock(state().mutex);
    State& s = state();
    std::string kernel = kernelName ? kernelName : "kernel";
    // A launch is counted, and can be made to fail, both as the runtime's launch call and by
    // the kernel's name.
    cudaError_t error = countAndInject("cudaLaunchKernel");
    cudaError_t byName = countAndInject(kernel);
    if (error == cudaSuccess) error = byName;
    if (error == cudaSuccess && s.sticky != cudaSuccess) error = s.sticky;
    if (error == cudaSuccess && s.deviceCount == 0) error = cudaErrorNoDevice;
    uint64_t sid = kLegacyStream;
    if (error == cudaSuccess && !validConfiguration(grid, block)) error = cudaErrorInvalidConfiguration;
    if (error == cudaSuccess && !resolveStream(stream, &sid)) error = cudaErrorInvalidResourceHandle;
    if (error != cudaSuccess) {
        setLastError(error);
        return error;
    }
    cudaError_t fault = launchFaultDue("cudaLaunchKernel");
    cudaError_t faultByName = launchFaultDue(kernel);
    if (fault == cudaSuccess) fault = faultByName;
    enqueue(sid, kernel, [kernel, grid, block, body = std::move(body), fault]() -> cudaError_t {
        if (fault != cudaSuccess) {
            state().faults.push_back("kernel " + kernel + ": injected execution fault");
            return fault;
        }
        return runGrid(kernel, grid, block, body);
    });
    return cudaSuccess;
}

}  // namespace device
}  // namespace cudacpu

extern "C" {

cudaError_t cudaStreamCreate(cudaStream_t* pStream) {
    ApiCall call("cudaStreamCreate");
    if (cudaError_t e = call.gate()) return e;
    if (!pStream) return call.finish(cudaErrorInvalidValue);
    uint64_t id = newHandle();
    state().streams.emplace(id, StreamObject{true, false});
    *pStream = toHandle<cudaStream_t>(id);
    return cudaSuccess;
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
    ApiCall call("cudaStreamCreateWithFlags");
    if (cudaError_t e = call.gate()) return e;
    if (!pStream || (flags != cudaStreamDefault && flags != cudaStreamNonBlocking))
        return call.finish(cudaErrorInvalidValue);
    uint64_t id = newHandle();
    state().streams.emplace(id, StreamObject{flags == cudaStreamDefault, false});
    *pStream = toHandle<cudaStream_t>(id);
    return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    ApiCall call("cudaStreamDestroy");
    if (cudaError_t e = call.gate()) return e;
    uint64_t id;
    if (!resolveStream(stream, &id) || id == kLegacyStream) return call.finish(cudaErrorInvalidResourceHandle);
    // Work still queued on the stream is kept and runs with the device's next synchronisation.
    state().streams[id].destroyed = true;
    return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    ApiCall call("cudaStreamSynchronize");
    if (cudaError_t e = call.gate()) return e;
    uint64_t id;
    if (!resolveStream(stream, &id)) return call.finish(cudaErrorInvalidResourceHandle);
    return call.finish(drainStream(id));
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
    ApiCall call("cudaStreamQuery");
    if (cudaError_t e = call.gate()) return e;
    uint64_t id;
    if (!resolveStream(stream, &id)) return call.finish(cudaErrorInvalidResourceHandle);
    return call.finish(hasPendingWork(id, UINT64_MAX) ? cudaErrorNotReady : cudaSuccess);
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
    ApiCall call("cudaEventCreate");
    if (cudaError_t e = call.gate()) return e;
    if (!event) return call.finish(cudaErrorInvalidValue);
    uint64_t id = newHandle();
    state().events.emplace(id, EventObject{cudaEventDefault, false, false, 0, 0, {}});
    *event = toHandle<cudaEvent_t>(id);
    return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    ApiCall call("cudaEventCreateWithFlags");
    if (cudaError_t e = call.gate()) return e;
    if (!event || (flags & ~unsigned(cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess)) ||
        ((flags & cudaEventInterprocess) && !(flags & cudaEventDisableTiming)))
        return call.finish(cudaErrorInvalidValue);
    uint64_t id = newHandle();
    state().events.emplace(id, EventObject{flags, false, false, 0, 0, {}});
    *event = toHandle<cudaEvent_t>(id);
    return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    ApiCall call("cudaEventRecord");
    if (cudaError_t e = call.gate()) return e;
    EventObject* ev = findEvent(event);
    uint64_t sid;
    if (!ev || !resolveStream(stream, &sid)) return call.finish(cudaErrorInvalidResourceHandle);
    uint64_t id = fromHandle(event);
    uint64_t seq = enqueue(sid, "event", [id]() -> cudaError_t {
        auto it = state().events.find(id);
        if (it == state().events.end()) return cudaSuccess;  // destroyed before it completed
        it->second.complete = true;
        it->second.time = std::chrono::steady_clock::now();
        return cudaSuccess;
    });
    *ev = EventObject{ev->flags, true, false, sid, seq, {}};
    return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
    ApiCall call("cudaEventQuery");
    if (cudaError_t e = call.gate()) return e;
    EventObject* ev = findEvent(event);
    if (!ev) return call.finish(cudaErrorInvalidResourceHandle);
    return call.finish(ev->recorded && !ev->complete ? cudaErrorNotReady : cudaSuccess);
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    ApiCall call("cudaEventSynchronize");
    if (cudaError_t e = call.gate()) return e;
    EventObject* ev = findEvent(event);
    if (!ev) return call.finish(cudaErrorInvalidResourceHandle);
    if (!ev->recorded || ev->complete) return cudaSuccess;
    return call.finish(drainStream(ev->stream, ev->markerSeq));
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    ApiCall call("cudaEventElapsedTime");
    if (cudaError_t e = call.gate()) return e;
    if (!ms) return call.finish(cudaErrorInvalidValue);
    EventObject* a = findEvent(start);
    EventObject* b = findEvent(end);
    if (!a || !b) return call.finish(cudaErrorInvalidResourceHandle);
    if ((a->flags | b->flags) & cudaEventDisableTiming) return call.finish(cudaErrorInvalidResourceHandle);
    if (!a->recorded || !b->recorded) return call.finish(cudaErrorInvalidResourceHandle);
    if (!a->complete || !b->complete) return call.finish(cudaErrorNotReady);
    *ms = std::chrono::duration<float, std::milli>(b->time - a->time).count();
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    ApiCall call("cudaEventDestroy");
    if (cudaError_t e = call.gate()) return e;
    if (state().events.erase(fromHandle(event)) == 0) return call.finish(cudaErrorInvalidResourceHandle);
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) {
    ApiCall call("cudaDeviceSynchronize");
    if (cudaError_t e = call.gate()) return e;
    return call.finish(drainAll());
}

}  // extern "C"
