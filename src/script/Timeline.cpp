// The timeline executor: runTimeline plays the records against the clock, frame by frame;
// catchUp puts a rewound script where the runs of every millisecond up to a time put it, at
// the cost of its records, not of the time.
#include "core/WrapArithmetic.h"
#include "scene/Scene.h"
#include "script/HeldParameters.h"
#include "script/Script.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace dp {

namespace {

// Converts a stored float to a whole number toward zero, saturating instead of overflowing.
std::int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// What the slide delivers in the run at `t` (it has begun and is not finished); the last
// delivery finishes it.
// A held parameter (the editor's) takes none of them; the record is used up all the same.
void deliverSlide(Slide& s, std::int32_t t, const HeldParameters* held) {
    float value = s.toValue;
    if (t < s.endTime) {
        const double span = double(s.endTime) - double(s.startTime);
        value = float(double(s.fromValue) + (double(t) - double(s.startTime)) *
                                                (double(s.toValue) - double(s.fromValue)) / span);
    } else {
        s.finished = true;
    }
    if (held && held->held(*s.scene, s.paramName)) return;
    s.scene->commandFloat(s.paramName, value);
}

void applyEvent(TimelineEvent& e, const HeldParameters* held) {
    e.fired = true;
    Scene& scene = *e.scene;
    const bool parameter =
        e.kind != EventKind::Show && e.kind != EventKind::Hide && e.kind != EventKind::Timer;
    if (held && parameter && held->held(scene, e.paramName)) return;
    switch (e.kind) {
    case EventKind::Show:
        scene.active = true;
        scene.layer = truncateToInt(e.floatValue);
        break;
    case EventKind::Hide:
        scene.active = false;
        break;
    case EventKind::CommandString:
        scene.commandString(e.paramName, e.textValue);
        break;
    case EventKind::CommandFloat:
        scene.commandFloat(e.paramName, e.floatValue);
        break;
    case EventKind::SetupString:
        scene.setupString(e.paramName, e.textValue);
        break;
    case EventKind::SetupFloat:
        scene.setupFloat(e.paramName, e.floatValue);
        break;
    case EventKind::Timer:
        // From the event's own time, not the firing frame's clock.
        scene.timeOffset = wrapSub(truncateToInt(e.floatValue), e.time);
        break;
    }
}

// The first run of a catch-up is at -1: whatever is due before it is due there.
std::int32_t firstRunAtOrAfter(std::int32_t time) {
    return std::max(time, -1);
}

} // namespace

void Script::rewind() {
    for (TimelineEvent* e : eventTable_)
        e->fired = false;
    for (Slide* s : slideTable_)
        s->finished = false;
}

void Script::runTimeline(std::int32_t t) {
    assert(slideTable_.size() == std::size_t(slideCount()) &&
           eventTable_.size() == std::size_t(eventCount()) && "finishTables() not called");
    const std::size_t slideEnd = std::min(slideTable_.size(), std::size_t(slideCount()));
    for (std::size_t i = 0; i < slideEnd; ++i) {
        Slide& s = *slideTable_[i];
        if (t < s.startTime || s.finished) continue;
        deliverSlide(s, t, held_);
    }
    const std::size_t eventEnd = std::min(eventTable_.size(), std::size_t(eventCount()));
    for (std::size_t i = 0; i < eventEnd; ++i) {
        TimelineEvent& e = *eventTable_[i];
        if (t < e.time || e.fired) continue;
        applyEvent(e, held_);
    }
}

void Script::sortEvents() {
    eventOrder_.resize(eventTable_.size());
    for (std::size_t i = 0; i < eventOrder_.size(); ++i)
        eventOrder_[i] = std::uint32_t(i);
    // std::stable_sort, not the ranges one, which the browser build's C++ library lacks.
    std::stable_sort(eventOrder_.begin(), eventOrder_.end(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return firstRunAtOrAfter(eventTable_[a]->time) <
                                firstRunAtOrAfter(eventTable_[b]->time);
                     });
}

// The runs at -1, 0, 1, ... make one sequence of calls: by run, the run's slides before its
// events, each in table order. This makes a part of that sequence in the same order: every due
// event once, and of each slide only its last delivery, since a slide's values replace each
// other (Scene::keepsLatestOnly), except where the scene keeps a trace of the values on the
// way: those slides deliver in every run, as before.
void Script::catchUp(std::int32_t end) {
    assert(eventOrder_.size() == eventTable_.size() && "finishTables() not called");
    const std::int32_t lastRun = end > 0 ? end - 1 : -1;
    // The jump restarted the scenes: the held values go back first, and stay.
    if (held_) held_->deliverAll();
    // Slide deliveries to come, by (run, table index), smallest first.
    using Delivery = std::pair<std::int32_t, std::uint32_t>;
    std::priority_queue<Delivery, std::vector<Delivery>, std::greater<>> deliveries;
    // The run of each slide's last delivery.
    std::vector<std::int32_t> lastDelivery(slideTable_.size());
    for (std::size_t i = 0; i < slideTable_.size(); ++i) {
        const Slide& s = *slideTable_[i];
        const std::int32_t first = firstRunAtOrAfter(s.startTime);
        if (s.finished || first > lastRun) continue;
        // It finishes in the first run that reaches its end.
        lastDelivery[i] = std::min(std::max(first, s.endTime), lastRun);
        const bool stepped = !s.scene->keepsLatestOnly(s.paramName);
        deliveries.emplace(stepped ? first : lastDelivery[i], std::uint32_t(i));
    }
    std::size_t next = 0;
    for (;;) {
        while (next < eventOrder_.size() && eventTable_[eventOrder_[next]]->fired)
            ++next;
        const TimelineEvent* event =
            next < eventOrder_.size() ? eventTable_[eventOrder_[next]] : nullptr;
        const std::int32_t eventRun = event ? firstRunAtOrAfter(event->time) : lastRun + 1;
        // A run's slides come before its events.
        if (!deliveries.empty() && deliveries.top().first <= eventRun) {
            const auto [run, index] = deliveries.top();
            deliveries.pop();
            deliverSlide(*slideTable_[index], run, held_);
            if (run < lastDelivery[index]) deliveries.emplace(run + 1, index);
            continue;
        }
        if (eventRun > lastRun) break;
        applyEvent(*eventTable_[eventOrder_[next++]], held_);
    }
}

} // namespace dp
