import { describe, expect, it } from "vitest";
import { guardedStorage } from "./storage";

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, String(v)),
  };
}

describe("guarded storage", () => {
  it("round-trips text and JSON", () => {
    const backing = memoryStorage();
    const s = guardedStorage(() => backing);
    expect(s.writeJson("k", { a: 1 })).toBe(true);
    expect(s.readJson("k")).toEqual({ a: 1 });
    s.remove("k");
    expect(s.readText("k")).toBeNull();
    expect(s.readJson("missing")).toBeNull();
  });

  it("counts an unparsable entry as absent", () => {
    const backing = memoryStorage();
    backing.setItem("profile", "{not json");
    expect(guardedStorage(() => backing).readJson("profile")).toBeNull();
  });

  it.each([
    ["storage itself is unavailable", () => {
      throw new DOMException("denied", "SecurityError");
    }],
    ["every call fails", () => ({
      ...memoryStorage(),
      getItem: () => {
        throw new Error("disabled");
      },
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => {
        throw new Error("disabled");
      },
    }) as Storage],
    ["there is no storage", () => null],
  ])("swallows failures when %s", (_, area) => {
    const s = guardedStorage(area as () => Storage | null);
    expect(s.readText("k")).toBeNull();
    expect(s.readJson("k")).toBeNull();
    expect(s.writeText("k", "v")).toBe(false);
    expect(s.writeJson("k", { v: 1 })).toBe(false);
    expect(() => s.remove("k")).not.toThrow();
  });

  it("refuses values that cannot be written as JSON", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(guardedStorage(memoryStorage).writeJson("k", cyclic)).toBe(false);
  });
});
