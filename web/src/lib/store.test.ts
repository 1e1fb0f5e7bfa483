import { describe, expect, it, vi } from "vitest";
import { Listeners, Store } from "./store";

describe("listeners", () => {
  it("start their feed with the first listener, stop it with the last, and start it again after", () => {
    const stop = vi.fn();
    const feed = vi.fn(() => stop);
    const news = new Listeners<number>(feed);
    const heard: string[] = [];
    const offA = news.add((n) => heard.push(`a${n}`));
    const offB = news.add((n) => heard.push(`b${n}`));
    expect(feed).toHaveBeenCalledOnce();
    news.emit(1);
    offA();
    offA(); // a second removal changes nothing
    expect(stop).not.toHaveBeenCalled();
    news.emit(2);
    offB();
    expect(stop).toHaveBeenCalledOnce();
    expect(heard).toEqual(["a1", "b1", "b2"]);
    news.add(() => undefined);
    expect(feed).toHaveBeenCalledTimes(2);
  });

  it("tell the listeners there were when the news came, whatever a listener adds or removes", () => {
    const news = new Listeners();
    const heard: string[] = [];
    let offB = () => {};
    news.add(() => {
      heard.push("a");
      offB();
      news.add(() => heard.push("c"));
    });
    offB = news.add(() => heard.push("b"));
    news.emit();
    expect(heard).toEqual(["a", "b"]);
  });
});

describe("a store", () => {
  it("tells its listeners of another value only", () => {
    const store = new Store({ n: 1 });
    const heard = vi.fn();
    const off = store.subscribe(heard);
    store.set(store.get());
    expect(heard).not.toHaveBeenCalled();
    store.set({ n: 1 });
    expect(heard).toHaveBeenCalledOnce();
    off();
    store.set({ n: 2 });
    expect(heard).toHaveBeenCalledOnce();
    expect(store.get()).toEqual({ n: 2 });
  });

  it("is fed only while followed, and its feed tells nobody as it starts", () => {
    vi.useFakeTimers();
    let now = 0;
    const clock = new Store(-1, (c) => {
      c.set(now);
      const t = setInterval(() => c.set(now), 1_000);
      return () => clearInterval(t);
    });
    const heard = vi.fn();
    expect(clock.followed).toBe(false);
    const off = clock.subscribe(heard);
    expect(clock.followed).toBe(true);
    expect(clock.get()).toBe(0);
    expect(heard).not.toHaveBeenCalled();
    now = 5;
    vi.advanceTimersByTime(1_000);
    expect(heard).toHaveBeenCalledOnce();
    off();
    now = 9;
    vi.advanceTimersByTime(5_000);
    expect(clock.get()).toBe(5);
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
  });
});
