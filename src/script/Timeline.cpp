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
#include <optional>
#include <queue>
#include <span>
#include <utility>
#include <vector>

namespace dp {

namespace {

// Converts a stored float to a whole number toward zero, saturating instead of overflowing.
std::int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// The slide's value in the run at `t`, from its start up to its end (t < endTime).
float valueOnTheWay(const Slide& s, std::int32_t t) {
    const double span = double(s.endTime) - double(s.startTime);
    return float(double(s.fromValue) + (double(t) - double(s.startTime)) *
                                           (double(s.toValue) - double(s.fromValue)) / span);
}

// What the slide delivers in the run at `t` (it has begun and is not finished); the last
// delivery finishes it.
// A held parameter (the editor's) takes none of them; the record is used up all the same.
void deliverSlide(Slide& s, std::int32_t t, const HeldParameters* held) {
    float value = s.toValue;
    if (t < s.endTime)
        value = valueOnTheWay(s, t);
    else
        s.finished = true;
    if (held && held->held(*s.scene, s.paramName)) return;
    s.scene->commandFloat(s.paramName, value);
}

// The last run of [first, last] (all before the slide's end) whose value is `number`, or
// nothing. Each step of valueOnTheWay rounds a quantity that grows (or shrinks, or stays)
// with t, so its value is monotonic in t and the runs at one number are one stretch: a binary
// search finds the first run past the number, and the run before it is the stretch's last.
std::optional<std::int32_t> lastRunAt(const Slide& s, std::int32_t first, std::int32_t last,
                                      float number) {
    if (first > last) return std::nullopt;
    const bool falling = double(s.toValue) < double(s.fromValue);
    auto past = [&](std::int32_t t) {
        const float value = valueOnTheWay(s, t);
        return falling ? value < number : value > number;
    };
    std::int64_t low = first, high = std::int64_t(last) + 1; // the answer lies in [low, high]
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (past(std::int32_t(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    if (low == first || valueOnTheWay(s, std::int32_t(low - 1)) != number) return std::nullopt;
    return std::int32_t(low - 1);
}

// The runs from `first` to `last` (the slide's last delivery of the catch-up) that leave a
// trace in a scene that takes only `numbers` (Scene::actingValues): the last run at each of
// them on the way, and the last run. Empty when every run must deliver: a slide whose ends are
// not finite numbers (its values on the way are not monotonic) or a number that is not finite.
std::vector<std::int32_t> runsThatAct(const Slide& s, std::int32_t first, std::int32_t last,
                                      std::span<const float> numbers) {
    if (!std::isfinite(s.fromValue) || !std::isfinite(s.toValue)) return {};
    std::vector<std::int32_t> runs;
    const std::int32_t lastOnTheWay = last < s.endTime ? last : last - 1;
    for (const float number : numbers) {
        if (!std::isfinite(number)) return {};
        if (const auto run = lastRunAt(s, first, lastOnTheWay, number)) runs.push_back(*run);
    }
    runs.push_back(last);
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    return runs;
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

// The run after `run` that a slide delivers in: the next of its acting runs, or where it has
// none listed, the next millisecond's.
std::int32_t nextRun(const std::vector<std::int32_t>& actingRuns, std::int32_t run) {
    if (actingRuns.empty()) return run + 1;
    return *std::upper_bound(actingRuns.begin(), actingRuns.end(), run);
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
// way: those slides deliver in the runs whose numbers act (Scene::actingValues), or where the
// scene lists none, in every run.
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
    // A stepped slide's runs that act, where its scene names the numbers that do; after the
    // run at actingRuns[i][k] comes the one at actingRuns[i][k + 1].
    std::vector<std::vector<std::int32_t>> actingRuns(slideTable_.size());
    for (std::size_t i = 0; i < slideTable_.size(); ++i) {
        const Slide& s = *slideTable_[i];
        const std::int32_t first = firstRunAtOrAfter(s.startTime);
        if (s.finished || first > lastRun) continue;
        // It finishes in the first run that reaches its end.
        lastDelivery[i] = std::min(std::max(first, s.endTime), lastRun);
        const bool stepped = !s.scene->keepsLatestOnly(s.paramName);
        if (stepped) {
            const std::span<const float> numbers = s.scene->actingValues(s.paramName);
            if (!numbers.empty()) actingRuns[i] = runsThatAct(s, first, lastDelivery[i], numbers);
        }
        const std::int32_t run = !stepped                ? lastDelivery[i]
                                 : actingRuns[i].empty() ? first
                                                         : actingRuns[i].front();
        deliveries.emplace(run, std::uint32_t(i));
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
            if (run < lastDelivery[index])
                deliveries.emplace(nextRun(actingRuns[index], run), index);
            continue;
        }
        if (eventRun > lastRun) break;
        applyEvent(*eventTable_[eventOrder_[next++]], held_);
    }
}

} // namespace dp
