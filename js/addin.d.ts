// Types of addin.js: any add-in of the protocol, as a WebAssembly module.

/** Bytes of each catalogue text buffer, the NUL included. */
export const CATALOGUE_BUFFER_SIZE: 256;
/** Bytes of the paramKinds buffer. */
export const KINDS_BUFFER_SIZE: 256;
/** Least bytes of a Text result buffer, the NUL included. */
export const TEXT_RESULT_SIZE: 256;
/** Most parameters, the result included, of a function a host calls. */
export const MAX_CALL_PARAMS: 8;

/** A parameter's kind: a Number is a double, a Text an ISO 8859-1 string. */
export type Kind = "Number" | "Text" | `kind ${number}`;

/** What a Number parameter takes: a Date becomes its serial; null or undefined is missing. */
export type NumberArgument = number | Date | null | undefined;
/** What a Text parameter takes: characters U+0001 to U+00FF; null or undefined is missing. */
export type TextArgument = string | null | undefined;
export type Argument = NumberArgument | TextArgument;

export interface Parameter {
  readonly name: string;
  readonly description: string;
}

export interface AddinFunction {
  /** Position in the catalogue, from 0. */
  readonly index: number;
  readonly exportName: string;
  readonly displayName: string;
  /** The result's kind first, then each argument's. */
  readonly kinds: readonly Kind[];
  readonly description: string;
  readonly parameters: readonly Parameter[];
  /** False for a function a host cannot call (a missing export, an unknown kind, too many parameters). */
  readonly callable: boolean;
  /** One call; throws TypeError or RangeError with the native host's wording for a wrong argument. */
  call(...args: Argument[]): number | string;
  /**
   * A call per row over columns of Numbers: each argument a Float64Array (or an
   * array) of one length, or one value for every row. NaN in a row gives NaN.
   */
  column(...args: (Float64Array | readonly NumberArgument[] | NumberArgument)[]): Float64Array;
}

export interface Addin {
  /** The catalogue, in the add-in's order. */
  readonly functions: readonly AddinFunction[];
  /** The function of that export name, or else of that display name in any letter case; throws if there is none. */
  function(name: string): AddinFunction;
  call(name: string, ...args: Argument[]): number | string;
  column(name: string, ...args: (Float64Array | readonly NumberArgument[] | NumberArgument)[]): Float64Array;
}

/**
 * Loads an add-in module from its bytes, a URL or path (a file: URL or path
 * in Node, fetched elsewhere), a fetch Response or a compiled module, calls
 * GetFunctionCount first and reads the whole catalogue.
 */
export function loadAddin(
  source: ArrayBuffer | ArrayBufferView | string | URL | Response | WebAssembly.Module,
): Promise<Addin>;

/** Days since 30 December 1899 UTC, the time of day as the fraction; NaN for an invalid Date. */
export function dateToSerial(date: Date): number;
/** The Date of a serial: UTC midnight for a whole serial. */
export function serialToDate(serial: number): Date;
/** ISO 8859-1 bytes as a string, each byte the code point of its character. */
export function latin1Decode(bytes: Uint8Array): string;
