// Values fixed at build time from the hub's CMake settings (see vite.config.ts).
declare const __STORE_HOST__: string;
declare const __RELEASE_STORAGE_ORIGIN__: string;
