import type { NativeEvent, NativeIpc, Unsubscribe } from "../bridge/desktopBridge";

type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

// A promise whose outcome the test decides later, to hold an answer "on its way".
export interface Pending {
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

// Stands in for the marker the desktop application puts on the page: records every call, answers
// from a table the test fills, and delivers events to the registered handlers.
export class FakeIpc implements NativeIpc {
  readonly calls: Call[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly held = new Map<string, Pending[]>();
  private readonly handlers = new Map<string, Set<(event: NativeEvent) => void>>();

  // The command answers with the value, or rejects with it when `fails` is set.
  answer(command: string, value: unknown, fails = false): this {
    this.answers.set(command, () => (fails ? Promise.reject(value) : value));
    return this;
  }

  answerWith(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  // Later calls of the command stay pending until the test settles them through `pending`.
  hold(command: string): this {
    this.answers.set(command, (args) => new Promise((resolve, reject) => {
      const list = this.held.get(command) ?? [];
      list.push({ args, resolve, reject });
      this.held.set(command, list);
    }));
    return this;
  }

  handles(command: string): boolean {
    return this.answers.has(command);
  }

  pending(command: string): Pending[] {
    return this.held.get(command) ?? [];
  }

  callsOf(command: string): Call[] {
    return this.calls.filter((call) => call.command === command);
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    // What the framework answers for a command nobody handles: a plain text.
    if (!answer) return Promise.reject(`Command ${command} not found`);
    return Promise.resolve().then(() => answer(args));
  }

  listen(event: string, handler: (event: NativeEvent) => void): Promise<Unsubscribe> {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  listeners(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler({ event, payload });
  }
}
