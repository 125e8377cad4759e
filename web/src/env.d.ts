declare const __SERVICE_ORIGIN__: string;
declare const __CRASH_DSN__: string;
