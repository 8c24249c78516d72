import { useLayoutEffect, useRef, type FormEvent } from "react";
import type { Phase } from "../app/useHubApp";
import { Icon } from "../components/Icon";
import { VelmoraArt } from "../components/art/VelmoraArt";
import { storeHost } from "../settings";

const HEADINGS: Record<Exclude<Phase, "ready">, string> = {
  starting: "Opening your hub.",
  signing_out: "Signing out.",
  unavailable: "Let’s reconnect.",
  signed_out: "Good to have you here.",
};

interface WelcomeScreenProps {
  phase: Exclude<Phase, "ready">;
  busy: boolean;
  available: boolean;
  error: string;
  notice: string;
  email: string;
  password: string;
  onEmail: (value: string) => void;
  onPassword: (value: string) => void;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onRetry: () => void;
  onSignOut: () => void;
  onOpen: (destination: "forgot_password" | "sign_up") => void;
}

// Everything before the workspace: opening, signing in, reconnecting and signing out.
export function WelcomeScreen(props: WelcomeScreenProps) {
  const { phase, busy, error, notice } = props;
  return (
    <div className="welcome-layout">
      <section className="auth-panel">
        <p className="eyebrow">WELCOME TO YOUR HUB</p>
        <h1 tabIndex={-1}>{HEADINGS[phase]}</h1>
        {phase === "starting" || phase === "signing_out" ? (
          <p className="welcome-status" role="status">
            {phase === "signing_out" ? "Ending your session on this Mac…" : "Checking your account…"}
          </p>
        ) : null}
        {phase === "unavailable" ? (
          <div className="reconnect">
            <p>Your library could not be loaded. Check your connection and try again.</p>
            <button type="button" className="button primary" disabled={busy} onClick={props.onRetry}>
              Try again <Icon name="refresh" />
            </button>
            <button type="button" className="text-button" disabled={busy} onClick={props.onSignOut}>
              Sign out
            </button>
          </div>
        ) : null}
        {phase === "signed_out" ? <SignInForm {...props} /> : null}
        {error !== "" ? (
          <p className="feedback error" role="alert">
            {error}
          </p>
        ) : null}
        {notice !== "" ? (
          <p className="feedback" role="status">
            {notice}
          </p>
        ) : null}
        <p className="keychain-note">
          <Icon name="lock" />
          Your sign-in is kept in this Mac’s keychain.
        </p>
      </section>
      <section className="welcome-feature">
        <div className="feature-top">
          <span>MADE FOR THE WAY YOU CREATE</span>
          <span>001</span>
        </div>
        <VelmoraArt />
        <div className="feature-bottom">
          <span className="feature-tag">INSTRUMENT</span>
          <h2>VELMORA</h2>
          <p>A new home for your creative tools.</p>
          <hr className="feature-rule" />
        </div>
      </section>
    </div>
  );
}

function SignInForm(props: WelcomeScreenProps) {
  const { busy, available } = props;
  const emailRef = useRef<HTMLInputElement>(null);
  // Focused as the form appears, before the first paint.
  useLayoutEffect(() => {
    emailRef.current?.focus();
  }, []);

  return (
    <form className="signin-form" noValidate onSubmit={props.onSubmit}>
      <p className="signin-intro">
        {`Sign in with your Orvane store account (the one you use at ${storeHost}) to find your plugins, all in one place.`}
      </p>
      <label className="field">
        <span>Email</span>
        <input
          ref={emailRef}
          type="email"
          name="email"
          autoComplete="username"
          autoCapitalize="none"
          spellCheck={false}
          value={props.email}
          disabled={busy}
          onChange={(event) => props.onEmail(event.target.value)}
        />
      </label>
      <label className="field">
        <span>Password</span>
        <input
          type="password"
          name="password"
          autoComplete="current-password"
          value={props.password}
          disabled={busy}
          onChange={(event) => props.onPassword(event.target.value)}
        />
      </label>
      <button type="submit" className="button primary" disabled={busy || !available}>
        {busy ? "Signing in…" : "Sign in"} <Icon name="arrow" />
      </button>
      <div className="signin-links">
        <button type="button" className="text-button" onClick={() => props.onOpen("forgot_password")}>
          Forgot password?
        </button>
        <button type="button" className="text-button" onClick={() => props.onOpen("sign_up")}>
          Create an account
        </button>
      </div>
      {!available ? <p className="social-help">Open the installed Mac app to sign in.</p> : null}
    </form>
  );
}
